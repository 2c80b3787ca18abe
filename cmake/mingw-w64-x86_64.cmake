# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, for std threads):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Without Qt for Windows this builds the Qt-free Windows layer and its tests; ctest runs them
# under wine. With QUILLOMAT_WIN_DEPS naming the folder scripts/build-win-deps.sh prints (Qt and
# libarchive for Windows), it builds the whole launcher (scripts/build-win.sh does both).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# try_compile projects read this file again and need the same answer.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLOMAT_WIN_DEPS)
if(QUILLOMAT_WIN_DEPS)
  # Qt's and libarchive's CMake and pkg-config files are found below these folders only.
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLOMAT_WIN_DEPS}/qt ${QUILLOMAT_WIN_DEPS}/libarchive)
  set(ENV{PKG_CONFIG_LIBDIR} ${QUILLOMAT_WIN_DEPS}/libarchive/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT QUILLOMAT_WIN_DEPS)
  # The programs then need no mingw runtime DLLs beside them, under wine or on a Windows machine.
  # With Qt they share its C++ runtime DLLs instead, which the bundle carries.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

find_program(QUILLOMAT_WINE wine)
if(QUILLOMAT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLOMAT_WINE})
endif()
