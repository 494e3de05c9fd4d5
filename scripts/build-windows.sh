#!/usr/bin/env bash
# Builds the Windows bundle (64-bit, MinGW-w64) and its tests in
# build-windows, installing the compiler and Wine first:
#   bash scripts/build-windows.sh
# The last line printed is the bundle's path. Then
#   ctest --test-dir build-windows
# runs the Windows tests under Wine, Steinberg's validator among them
# (tests/validator/windows_validator_check.sh runs it on its own).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh windows
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DLX4_BUILD_TESTS=ON
cmake --build build-windows -j"$(nproc)"

echo "$PWD/build-windows/Tarnik Tendra LX-4 Input.vst3"
