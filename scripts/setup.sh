#!/usr/bin/env bash
# Sets up a Debian machine, builds the plug-in in Release, installs it into
# ~/.vst3 and shows what a host sees and hears.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLX4_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"

bundle="build/Tarnik Tendra LX-4 Input.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tarnik Tendra LX-4 Input.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Tarnik Tendra LX-4 Input.vst3"

installed="$HOME/.vst3/Tarnik Tendra LX-4 Input.vst3"
build/lx4-host info "$installed"
build/lx4-host run "$installed" --rate 48000 --block 256 --seconds 2 --wav build/lx4-output.wav
