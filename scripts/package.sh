#!/usr/bin/env bash
# Builds the Debian package in a fresh build folder (./build-pkg, or
# $MFF_PACKAGE_DIR) and prints the path of the .deb on standard output.
# A fresh folder, so no option left in an old cache (a sanitizer, a debug
# build) slips into the package.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${MFF_PACKAGE_DIR:-$here/build-pkg}"

# Only ever empty a folder that is a CMake build folder.
if [ -e "$build" ] && [ ! -f "$build/CMakeCache.txt" ] && [ -n "$(ls -A "$build")" ]; then
  echo "$build exists and is not a build folder; not removing it" >&2
  exit 1
fi

"$here/scripts/deps.sh"
rm -rf "$build"
{
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMFF_BUILD_TESTS=OFF
  cmake --build "$build" --parallel "$(nproc)"
  (cd "$build" && cpack -G DEB)
} >&2

deb="$(find "$build" -maxdepth 1 -name '*.deb' -print -quit)"
if [ -z "$deb" ]; then
  echo "CPack made no .deb in $build" >&2
  exit 1
fi
echo "$deb"
