#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through
# ctest on Qt's offscreen platform (no display needed).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh" "$@"
export QT_QPA_PLATFORM=offscreen
cd "${MFF_BUILD_DIR:-$here/build}"
ctest --output-on-failure --parallel "$(nproc)"
