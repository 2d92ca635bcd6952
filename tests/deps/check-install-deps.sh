#!/usr/bin/env bash
# Checks scripts/install-deps.sh against what the build really uses: the Debian package of every
# file the configure step found (find_package, pkg_check_modules, the compiler and its tools) and
# of every program the tests run must be one the script installs, or one of their dependencies,
# or an essential package every Debian system has. The owners come from dpkg and the
# dependencies from apt-cache, so a package dropped from the script's list is caught here.
#
# usage: check-install-deps.sh [--drop PACKAGE] SOURCE_DIR CMAKE_CACHE_FILE
#   --drop checks as if the script did not list PACKAGE (the check's own test).
set -euo pipefail
drop=
if [[ ${1:-} == --drop ]]; then
  drop=$2
  shift 2
fi
src=$1
cache=$2
if ! command -v dpkg >/dev/null || ! command -v apt-cache >/dev/null; then
  echo "not a Debian system: nothing to check"
  exit 77
fi

mapfile -t listed < <("$src/scripts/install-deps.sh" --list test | grep -vx "${drop:-.^}")
declare -A installed_with_script=()
while read -r pkg; do
  installed_with_script[$pkg]=1
done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "${listed[@]}" | grep -v '^ ' | tr -d '<>' | sort -u)

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The packages that own a file, without architecture suffixes; empty when none does.
owners() {
  local path=$1 candidate out
  for candidate in "$path" "$(realpath -m "$path")" "/${path#/usr/}"; do
    if out=$(dpkg -S "$candidate" 2>/dev/null); then
      echo "$out" | grep -F ": $candidate" | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//'
      return
    fi
  done
}

covered() {
  local pkg
  for pkg in "$@"; do
    [[ -n ${installed_with_script[$pkg]:-} ]] && return 0
    [[ $(dpkg-query -W -f='${Essential}' "$pkg" 2>/dev/null) == yes ]] && return 0
  done
  return 1
}

# Every program the tests run must have been found.
programs=$(sed -n 's/^TETHER_TEST_PROGRAMS:INTERNAL=//p' "$cache")
[[ -n $programs ]] || fail "the cache names no test programs (tether_test_program)"
for var in ${programs//;/ }; do
  value=$(sed -n "s/^$var:FILEPATH=//p" "$cache")
  if [[ -z $value || $value == *NOTFOUND ]]; then
    fail "$var: a test runs this program, but it is not installed"
  fi
done

checked=0
while IFS= read -r line; do
  name=${line%%:*}
  path=${line#*=}
  # Only files of the system: a hand-installed library in /usr/local is the user's business.
  [[ $path == /usr/* && $path != /usr/local/* && -e $path ]] || continue
  if [[ -d $path ]]; then
    # A folder says which package it belongs to only when it is a package's CMake config folder.
    config=$(find "$path" -maxdepth 1 -iname '*config.cmake' | head -n 1)
    [[ -n $config ]] || continue
    path=$config
  fi
  mapfile -t pkgs < <(owners "$path")
  checked=$((checked + 1))
  if ((${#pkgs[@]} == 0)); then
    fail "$name=$path belongs to no Debian package"
  elif ! covered "${pkgs[@]}"; then
    fail "$name=$path comes from ${pkgs[*]}, which scripts/install-deps.sh does not install"
  fi
done < <(grep -E '^[A-Za-z0-9_.+-]+:(FILEPATH|PATH)=' "$cache")

((checked > 10)) || fail "only $checked files checked: is $cache a configured build?"
echo "checked $checked files against ${#listed[@]} packages and their dependencies"
exit "$failed"
