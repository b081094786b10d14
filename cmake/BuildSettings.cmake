# Values fixed when the program is built. The defaults are the production service;
# the demo build of ./run (TARNEL_DEMO, cmake/DemoSettings.cmake) points them at the local
# demo service.
set(TARNEL_APP_VERSION "0.3.7" CACHE STRING "Application version")
set(TARNEL_SUBSCRIPTION_BASES
    "https://sub.tarnel.app;https://sub2.tarnel.app;https://api.tarnel.app;https://api2.tarnel.app"
    CACHE STRING "Four mirrors of the subscription service; the last two also serve the account")
set(TARNEL_UPDATE_PUBLIC_KEY "oE6TSELp1hy5HV6YfjdW+CpIImrOhVFHYQZJLjd7qZI="
    CACHE STRING "Base64 Ed25519 public key of the update manifest")
set(TARNEL_PROBE_URLS
    "https://www.google.com/generate_204;https://cp.cloudflare.com/generate_204"
    CACHE STRING "Connectivity-check addresses, in order")
set(TARNEL_SUPPORT_BOT_LINK "https://t.me/tarnel_support_bot?start=s_app" CACHE STRING "")
set(TARNEL_SUPPORT_BOT_HANDLE "@tarnel_support_bot" CACHE STRING "")
set(TARNEL_SUPPORT_EMAIL "support@tarnel.app" CACHE STRING "")
set(TARNEL_SHOP_BASE "https://tarnel.app" CACHE STRING "The service's main web address")
set(TARNEL_CORE_PROJECT_LINK "https://github.com/XTLS/Xray-core" CACHE STRING "")
set(TARNEL_TUN_DRIVER_LINK "https://www.wintun.net" CACHE STRING "")
include(${CMAKE_CURRENT_LIST_DIR}/DemoSettings.cmake)

list(LENGTH TARNEL_SUBSCRIPTION_BASES _bases)
if(NOT _bases EQUAL 4)
    message(FATAL_ERROR "TARNEL_SUBSCRIPTION_BASES must hold four base URLs")
endif()
list(LENGTH TARNEL_PROBE_URLS _probes)
if(NOT _probes EQUAL 2)
    message(FATAL_ERROR "TARNEL_PROBE_URLS must hold two addresses")
endif()
string(LENGTH "${TARNEL_UPDATE_PUBLIC_KEY}" _keylen)
if(NOT _keylen EQUAL 44)
    message(FATAL_ERROR "TARNEL_UPDATE_PUBLIC_KEY must be 44 characters of Base64")
endif()

function(_tarnel_cxx_list out)
    set(items "")
    foreach(v IN LISTS ARGN)
        string(APPEND items "\"${v}\", ")
    endforeach()
    set(${out} "${items}" PARENT_SCOPE)
endfunction()
_tarnel_cxx_list(TARNEL_SUBSCRIPTION_BASES_CXX ${TARNEL_SUBSCRIPTION_BASES})
_tarnel_cxx_list(TARNEL_PROBE_URLS_CXX ${TARNEL_PROBE_URLS})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/tarnel/build_settings.h @ONLY)
