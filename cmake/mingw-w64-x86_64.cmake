# Cross-builds for 64-bit Windows with Debian's MinGW-w64 GCC, the variant
# with POSIX threads (std::thread and std::mutex need it):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/build-windows.sh does this; scripts/install-packages.sh windows
# installs the compiler and Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LX4_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LX4_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LX4_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${LX4_MINGW_TARGET}-windres)

# Libraries and headers come from the MinGW-w64 tree only; programs (Wine,
# the build tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LX4_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and DLL carries its C and C++ runtimes and winpthread, so it
# needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Test programs run under Wine.
find_program(LX4_WINE wine)
if(LX4_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LX4_WINE})
endif()
