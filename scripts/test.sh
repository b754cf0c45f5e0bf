#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs the whole test suite through
# ctest on Qt's offscreen platform (no display needed). The preset and the
# build folder are chosen as in scripts/build.sh; extra arguments go to
# CMake's configure step.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/preset.sh"
"$here/scripts/deps.sh"
"$here/scripts/build.sh" "$@"
# ctest reads its presets from the current folder.
cd "$here"
ctest --preset "$preset" --test-dir "$build" --parallel "$(nproc)"
