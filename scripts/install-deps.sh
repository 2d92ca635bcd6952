#!/usr/bin/env bash
# Installs the Debian packages Tether needs, and only those that are missing.
#
#   scripts/install-deps.sh run     what `make run` needs: the compiler, CMake and the libraries
#   scripts/install-deps.sh test    that, plus what the tests, benchmarks and tools they run need
#   scripts/install-deps.sh format  clang-format, for `make format`
#   scripts/install-deps.sh --list run|test|format     prints the package names, one a line
#
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

# Building and running the tether program. Every text of the play window and of the pictures is
# set in DejaVu Sans, which fontconfig finds by name.
RUN_PACKAGES=(
  build-essential cmake pkg-config ca-certificates
  libbullet-dev libicu-dev libsqlite3-dev libcurl4-openssl-dev
  nlohmann-json3-dev libcpp-httplib-dev libcli11-dev libboost-dev
  libsdl2-dev libpng-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core
)

# The tests, the benchmarks, and the programs the tests run (xvfb-run needs xauth, which xvfb
# only recommends; the live view's test drives chromium headless; the collector's ClickHouse
# store is tested and benchmarked against servers of the tests' own). clang builds the libFuzzer
# programs of `make fuzz`; its runtime libraries (libFuzzer, the sanitizers) come in
# libclang-rt-dev, which clang only recommends.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth chromium
  clang libclang-rt-dev
  clickhouse-server clickhouse-client
)

FORMAT_PACKAGES=(clang-format)

usage() {
  echo "usage: $0 [--list] run|test|format" >&2
  exit 2
}

list=false
if [[ ${1:-} == --list ]]; then
  list=true
  shift
fi
case ${1:-test} in
  run) packages=("${RUN_PACKAGES[@]}") ;;
  test) packages=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  format) packages=("${FORMAT_PACKAGES[@]}") ;;
  *) usage ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
  echo "install-deps: installing as root through sudo"
else
  echo "install-deps: these packages are missing: ${missing[*]}" >&2
  echo "install-deps: run this script as root, or install sudo, or install them yourself:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists ..."
"${as_root[@]}" apt-get update -q
# apt prints a line for every package it fetches and sets up, which is the progress of a
# install that can take minutes.
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps: done"
