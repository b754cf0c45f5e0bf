#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window benchmark: builds the kit's trees and a tree of 20,000 duplicate
# groups under DIR (default /tmp/mff-bench), then times the same search
# headless and through the main window on the offscreen platform; gaps of
# more than 100 ms between two turns of the event loop are listed on stderr.
#   bench/window_bench.sh [DIR] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${MFF_BUILD_DIR:-$here/build}"
dir="${1:-${MFF_BENCH_DIR:-/tmp/mff-bench}}"
runs="${2:-3}"
cmake --build "$build" --target mff-make-trees mff-window-bench >/dev/null
mkdir -p "$dir"
"$build/bench/mff-make-trees" "$dir"
export QT_QPA_PLATFORM=offscreen
exec "$build/bench/mff-window-bench" --runs "$runs" --show-gaps 100 "$dir/large-1" "$dir/small-1" --make-groups "$dir/groups-20000" 20000
