# 64-bit Windows with Debian's MinGW-w64 cross compiler (POSIX thread model,
# package g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ov_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ov_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ov_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${ov_mingw_triple}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ov_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
