# The local demo service (demo/) and the demo build of the client (TARNEL_DEMO=ON, the build
# folder of ./run). The demo service is built everywhere but Windows: the tests run it too.
option(TARNEL_DEMO "Point the build settings at the local demo service (the build of ./run)" OFF)
set(TARNEL_DEMO_PORT 28417 CACHE STRING "Port of the demo service on 127.0.0.1")
set(TARNEL_DEMO_SITE_PORT 28418 CACHE STRING "Port of the demo service's small site on 127.0.0.1")

if(WIN32)
    if(TARNEL_DEMO)
        message(FATAL_ERROR "The demo build runs on Linux only (its nodes are Debian's v2ray)")
    endif()
    return()
endif()

# The demo's own update key pair, made once per build folder and never committed: the secret
# half stays here for the demo service, the public half goes to the demo client.
set(TARNEL_DEMO_KEY_DIR ${CMAKE_BINARY_DIR}/demo-key)
set(TARNEL_DEMO_SECRET_KEY_FILE ${TARNEL_DEMO_KEY_DIR}/update-key.pem)
find_program(TARNEL_OPENSSL openssl REQUIRED)
if(NOT EXISTS ${TARNEL_DEMO_SECRET_KEY_FILE})
    file(MAKE_DIRECTORY ${TARNEL_DEMO_KEY_DIR})
    file(CHMOD ${TARNEL_DEMO_KEY_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(
        COMMAND ${TARNEL_OPENSSL} genpkey -algorithm ed25519 -out ${TARNEL_DEMO_SECRET_KEY_FILE}.new
        RESULT_VARIABLE _made ERROR_VARIABLE _why)
    if(NOT _made EQUAL 0)
        message(FATAL_ERROR "openssl could not make the demo's update key: ${_why}")
    endif()
    file(RENAME ${TARNEL_DEMO_SECRET_KEY_FILE}.new ${TARNEL_DEMO_SECRET_KEY_FILE})
endif()
# An Ed25519 public key in DER ends with its 32 raw bytes.
execute_process(
    COMMAND ${TARNEL_OPENSSL} pkey -in ${TARNEL_DEMO_SECRET_KEY_FILE} -pubout -outform DER
    COMMAND tail -c 32
    COMMAND ${TARNEL_OPENSSL} base64 -A
    OUTPUT_VARIABLE TARNEL_DEMO_UPDATE_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _read ERROR_VARIABLE _why)
if(NOT _read EQUAL 0)
    message(FATAL_ERROR "openssl could not read the demo's update key: ${_why}")
endif()

if(TARNEL_DEMO)
    # Plain variables over the cache entries: turning TARNEL_DEMO off brings the production
    # values back, and nothing at run time can switch a build to the other set.
    set(_service "http://127.0.0.1:${TARNEL_DEMO_PORT}")
    set(_site "http://127.0.0.1:${TARNEL_DEMO_SITE_PORT}")
    set(TARNEL_SUBSCRIPTION_BASES "${_service};${_service};${_service};${_service}")
    set(TARNEL_UPDATE_PUBLIC_KEY "${TARNEL_DEMO_UPDATE_PUBLIC_KEY}")
    set(TARNEL_PROBE_URLS "${_service}/generate_204;${_site}/generate_204")
    set(TARNEL_SUPPORT_BOT_LINK "${_site}/support")
    set(TARNEL_SUPPORT_BOT_HANDLE "@tarnel_demo_bot")
    set(TARNEL_SUPPORT_EMAIL "support@tarnel.test")
    set(TARNEL_SHOP_BASE "${_site}")
endif()
