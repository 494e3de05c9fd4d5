#!/usr/bin/env bash
# Installs the Debian packages a task needs: build, test or both.
#   scripts/install-packages.sh build|test
set -euo pipefail

build_packages=(build-essential cmake pkg-config)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev ardour pulseaudio pulseaudio-utils libsamplerate0-dev libspeexdsp-dev)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$(dirname "$0")/install-miniaudio.sh"
