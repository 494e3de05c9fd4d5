#!/usr/bin/env bash
# Installs the Debian packages a task needs.
#   scripts/install-packages.sh build|run|test|windows|package|pictures
#     build  compilers, CMake, Cairo, FreeType, X11 with XTest, DejaVu Sans and
#            miniaudio: what building needs
#     run    PulseAudio's server and tools: a private audio server with a
#            virtual LX-4 (tests/pulse/pulse-server.sh, tests/e2e/virtual-lx4.sh);
#            Xvfb, an X server for the editor's picture where no display is
#     test   all of the above, GoogleTest, Google Benchmark, clang's libFuzzer,
#            the comparison resamplers, FFTW for measuring them, Ardour, and PipeWire with its
#            PulseAudio server and WirePlumber (tests/pipewire/pipewire-server.sh),
#            xmllint for ctest's JUnit reports (scripts/test.sh), and what
#            "package" installs
#     windows  what building needs, MinGW-w64 (GCC with POSIX threads) for the
#            Windows bundle, GoogleTest's sources for its tests, 64-bit
#            Wine to run them, Xvfb and PulseAudio for its editor tests, and
#            wixl, msitools and zip for the installer and the zip
#            (scripts/package-windows.sh), unzip for their test
#     package  what building needs, dpkg's tools, help2man for the manual page
#            and lintian: the .deb (scripts/package.sh)
#     pictures gnuplot for the drift plot (scripts/make-pictures.sh, which
#            installs "test" as well)
set -euo pipefail

build_packages=(build-essential cmake pkg-config libcairo2-dev libfreetype-dev libx11-dev libxtst-dev fonts-dejavu-core lv2-dev
                liblilv-dev)
run_packages=(pulseaudio pulseaudio-utils xvfb)
windows_packages=(g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb pulseaudio pulseaudio-utils wixl msitools zip unzip)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libsamplerate0-dev libfftw3-dev
               libspeexdsp-dev ardour pipewire pipewire-pulse wireplumber libxml2-utils
               sordi lilv-utils jalv jackd2)
package_packages=(dpkg-dev help2man lintian)
pictures_packages=(gnuplot-nox)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}" "${package_packages[@]}") ;;
  windows) wanted=("${build_packages[@]}" "${windows_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  pictures) wanted=("${pictures_packages[@]}") ;;
  *) echo "usage: $0 build|run|test|windows|package|pictures" >&2; exit 2 ;;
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
# Building needs miniaudio; running the tools and drawing do not.
if [ "${1:-build}" != run ] && [ "${1:-build}" != pictures ]; then
  bash "$(dirname "$0")/install-miniaudio.sh"
fi
