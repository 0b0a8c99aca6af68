#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnel need.
# Installs only what is missing; prints one line when everything is present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libcli11-dev nlohmann-json3-dev libxml2-utils
  xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core
  clang libclang-rt-14-dev
  dpkg-dev file go-md2man desktop-file-utils appstream lintian shared-mime-info libglib2.0-bin bash-completion
  g++-mingw-w64-x86-64-posix googletest wine wine64
  python3-dev python3-pybind11 python3-numpy python3-pandas python3-dask python3-distributed python3-pytest
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
