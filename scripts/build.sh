#!/usr/bin/env bash
# Configures and builds into ./build (or $MFF_BUILD_DIR). Extra arguments go
# to CMake's configure step.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${MFF_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
