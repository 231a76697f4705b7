#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and running need.
# Safe to run again: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config ccache git
  clang-14 libclang-rt-14-dev llvm-14 lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev
  libtinyxml-dev
  liblua5.1-0-dev
  libvorbis-dev libogg-dev
  espeak-ng vorbis-tools
  libopenal-dev
  glslang-dev glslang-tools spirv-cross libspirv-cross-c-shared-dev spirv-tools
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgles-dev libgbm-dev
  xvfb xauth x11-utils
  xdotool
  zlib1g-dev
  linux-perf
  libpng-dev
  libsquish-dev
  libdw-dev
  libfreetype-dev fonts-dejavu-core
  libmimalloc-dev
  libtinygltf-dev
  locales
)

# One query for the whole list (a query per package took seconds, and every
# build and test stage runs this script). It fails when it knows a package
# not at all, as on a new machine: the packages it does list still count.
listed=$(dpkg-query -W -f='${Package}=${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
installed=" $(sed -n 's/=install ok installed$//p' <<<"$listed" | tr '\n' ' ') "
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ "$installed" != *" $p "* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
