#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures with a CMake preset (dev, or $MFF_PRESET) and builds into its
# folder (./build for dev, or $MFF_BUILD_DIR); with tsan it builds only the
# tests that preset runs. Extra arguments go to CMake's configure step.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/preset.sh"
cmake -S "$here" --preset "$preset" -B "$build" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "$target"
