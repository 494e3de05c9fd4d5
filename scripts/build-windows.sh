#!/usr/bin/env bash
# Builds the Windows bundle (64-bit, MinGW-w64) and its tests in
# build-windows (the "windows" preset), installing the compiler and Wine
# first:
#   bash scripts/build-windows.sh
# The last line printed is the bundle's path. Then
#   ctest --preset windows
# runs the Windows tests under Wine, Steinberg's validator among them
# (tests/validator/windows_validator_check.sh runs it on its own).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh windows
cmake --preset windows
cmake --build --preset windows -j"$(nproc)"

echo "$PWD/build-windows/Tarnik Tendra LX-4 Input.vst3"
