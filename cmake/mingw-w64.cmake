# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads), for the host
# program Tarnel.exe and its Wine tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNEL_MINGW}-windres)
set(CMAKE_DLLTOOL ${TARNEL_MINGW}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
