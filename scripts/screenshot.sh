#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: starts the program's main window on a virtual X
# display (Xvfb), drops a small made-up tree of pictures, music and papers
# with some copies on it, runs the search and saves the window as it shows
# the duplicate groups.
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/preset.sh"
output="${1:-$here/docs/screenshot.png}"
"$here/scripts/deps.sh"
cmake -S "$here" --preset "$preset" -B "$build" >/dev/null
cmake --build "$build" --target mff-screenshot >/dev/null
demo=/tmp/morvane-demo
rm -rf "$demo"
trap 'rm -rf "$demo"' EXIT
mkdir -p "$(dirname "$output")"
# The platform plugin must be X11's here, whatever the caller's setting.
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1024x700x24" \
  "$build/ui/mff-screenshot" "$output" "$demo"
