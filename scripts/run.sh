#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the window program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/preset.sh"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
exec "$build/ui/morvane-files-finder" "$@"
