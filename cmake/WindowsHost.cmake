# Tarnel.exe, the Windows host program (runner/), built by mingw-w64 as a project of its own with
# the toolchain in cmake/mingw-w64.cmake, and its tests, run under Wine (label "wine").
# scripts/deps.sh installs what this needs; a sanitizer build may leave it out with
# -DTARNEL_WINDOWS_HOST=OFF, as the binaries are the same.
option(TARNEL_WINDOWS_HOST "Build Tarnel.exe with mingw-w64 and test it under Wine" ON)
if(NOT TARNEL_WINDOWS_HOST)
    return()
endif()

include(ExternalProject)

find_program(TARNEL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(TARNEL_WINE wine64 PATHS /usr/lib/wine)
find_program(TARNEL_WINESERVER wineserver PATHS /usr/lib/wine)
find_program(TARNEL_XVFB Xvfb)
find_program(TARNEL_WRESTOOL wrestool)
set(TARNEL_GOOGLETEST_SOURCES /usr/src/googletest/googletest/src/gtest-all.cc)
set(missing)
foreach(need TARNEL_MINGW_CXX:g++-mingw-w64-x86-64-posix TARNEL_WINE:wine64
             TARNEL_WINESERVER:wine64 TARNEL_XVFB:xvfb TARNEL_WRESTOOL:icoutils)
    string(REPLACE ":" ";" need ${need})
    list(GET need 0 variable)
    list(GET need 1 package)
    if(NOT ${variable})
        list(APPEND missing ${package})
    endif()
endforeach()
if(NOT EXISTS ${TARNEL_GOOGLETEST_SOURCES})
    list(APPEND missing libgtest-dev)
endif()
if(missing)
    list(REMOVE_DUPLICATES missing)
    string(REPLACE ";" " " missing "${missing}")
    message(FATAL_ERROR "The Windows host program needs the Debian packages: ${missing}. "
                        "scripts/deps.sh installs them; -DTARNEL_WINDOWS_HOST=OFF leaves the host out.")
endif()

set(TARNEL_HOST_DIR ${CMAKE_BINARY_DIR}/runner)
# The program's icon is the tray's artwork, the very file (tarnelctl render artwork drew it).
set(TARNEL_HOST_ICON ${PROJECT_SOURCE_DIR}/assets/icons/tray.ico)
ExternalProject_Add(tarnel_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/runner
    BINARY_DIR ${TARNEL_HOST_DIR}
    CMAKE_ARGS
        -G Ninja
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
        -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
        -DTARNEL_APP_VERSION=${TARNEL_APP_VERSION}
        -DTARNEL_APP_BUILD=${TARNEL_APP_BUILD}
        -DTARNEL_APP_ICON=${TARNEL_HOST_ICON}
        -DTARNEL_HOST_TESTS=${TARNEL_BUILD_TESTS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)

if(NOT TARNEL_BUILD_TESTS)
    return()
endif()

# The Wine tests share one prefix under the build folder (made once, 15 to 60 s) and one Wine
# session on a private Xvfb display, started before them and ended after them; one test at a
# time, as they share the prefix's registry and wineserver.
set(TARNEL_WINE_ENV
    "WINEPREFIX=${TARNEL_HOST_DIR}/wineprefix"
    "TARNEL_WINE=${TARNEL_WINE}"
    "TARNEL_WINESERVER=${TARNEL_WINESERVER}")
set(TARNEL_WINE_SESSION ${PROJECT_SOURCE_DIR}/tests/runner/wine_session.sh)
add_test(NAME runner.wine_start COMMAND ${TARNEL_WINE_SESSION} start)
add_test(NAME runner.wine_stop COMMAND ${TARNEL_WINE_SESSION} stop)
set_tests_properties(runner.wine_start PROPERTIES FIXTURES_SETUP winesession)
set_tests_properties(runner.wine_stop PROPERTIES FIXTURES_CLEANUP winesession)
set_tests_properties(runner.wine_start runner.wine_stop PROPERTIES
    ENVIRONMENT "${TARNEL_WINE_ENV}" RESOURCE_LOCK wineprefix TIMEOUT 300 LABELS wine)
# Read from the built executable on this side, as a packager would.
add_test(NAME runner.icon_group
         COMMAND ${PROJECT_SOURCE_DIR}/tests/runner/icon_group_matches.sh
                 ${TARNEL_HOST_DIR}/Tarnel.exe ${TARNEL_HOST_ICON})
set_tests_properties(runner.icon_group PROPERTIES LABELS wine)
file(GLOB TARNEL_HOST_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/runner/*_test.cpp)
foreach(src IN LISTS TARNEL_HOST_TESTS)
    get_filename_component(name ${src} NAME_WE)
    add_test(NAME runner.${name}
             COMMAND ${TARNEL_WINE_SESSION} run ${TARNEL_HOST_DIR}/test-host/${name}.exe)
    set_tests_properties(runner.${name} PROPERTIES
        ENVIRONMENT "${TARNEL_WINE_ENV}" FIXTURES_REQUIRED winesession RESOURCE_LOCK wineprefix
        TIMEOUT 300 LABELS wine)
endforeach()
