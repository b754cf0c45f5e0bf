#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with the release preset in a fresh build folder
# (./build-pkg, or $MFF_PACKAGE_DIR), checks it with lintian and prints the
# path of the .deb on standard output. A fresh folder, so no option left in an
# old cache slips into the package.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${MFF_PACKAGE_DIR:-$here/build-pkg}"

# Only ever empty a folder that is a CMake build folder.
if [ -e "$build" ] && [ ! -f "$build/CMakeCache.txt" ] && [ -n "$(ls -A "$build")" ]; then
  echo "$build exists and is not a build folder; not removing it" >&2
  exit 1
fi

"$here/scripts/deps.sh" lintian
rm -rf "$build"
# Debian's hardening flags, as its own packages are built with: fortified libc
# calls, stack protector, relocations made read-only and bound at start. CMake
# reads CXXFLAGS and LDFLAGS when it configures a new build folder; it has no
# CPPFLAGS, so those join CXXFLAGS.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS="$(flags LDFLAGS)"
export CXXFLAGS LDFLAGS
{
  cmake -S "$here" --preset release -B "$build" -DMFF_BUILD_TESTS=OFF
  cmake --build "$build" --parallel "$(nproc)"
  (cd "$build" && cpack -G DEB)
} >&2

deb="$(find "$build" -maxdepth 1 -name '*.deb' -print -quit)"
if [ -z "$deb" ]; then
  echo "CPack made no .deb in $build" >&2
  exit 1
fi
# Debian's own checks of the package; an error fails the build.
lintian --fail-on error "$deb" >&2
echo "$deb"
