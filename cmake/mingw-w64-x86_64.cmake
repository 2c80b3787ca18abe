# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, for std threads):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Without Qt for Windows this builds the Qt-free Windows layer and its tests; ctest runs them
# under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs then need no mingw runtime DLLs beside them, under wine or on a Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QUILLOMAT_WINE wine)
if(QUILLOMAT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLOMAT_WINE})
endif()
