#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark kit. Builds the scanner and the bench programs, makes the
# deterministic test trees, then measures, hot cache, side by side:
#   tools   morvane-scan against `find | xargs md5sum`, fdupes, jdupes, rdfind
#           and rmlint on each tree: median and spread of wall time
#           (hyperfine), peak memory (/usr/bin/time), ratio to morvane-scan;
#   split   where morvane-scan's time goes on the small-file tree (count pass,
#           hashing, index insertion, release) beside the minimal loop of the
#           index's file-system calls;
#   engine  the engine's own figures (bench/engine_bench.cpp);
#   quick   the quick search (--quick) beside the full search, rdfind, jdupes
#           and fdupes on a photo tree (3 GiB), a tree of 20,000 distinct
#           sizes, a source tree of 50,000 files and a tree of 50,000 files
#           each in a folder of its own: wall time hot, the photo
#           tree cold as well (as root: caches dropped before each run), peak
#           memory up to a million files, and the CSV of both searches
#           compared byte for byte. 5 GB of trees, made once; about 5
#           minutes on an idle machine once they are made.
# The tools section compares the CSV of --quick with the full search's too.
#   threads (only when asked for) morvane-scan with its worker threads against
#           --threads 1 and the md5sum pipeline on each tree.
#   targets (only when asked for) the full search against the md5sum pipeline
#           on 20,000 source files with the index in /tmp, on 50,000 with it
#           on tmpfs (/dev/shm), and on the photo tree, whatever $TMPDIR is.
#   system  (only when asked for) a real folder of this machine, /usr/share
#           (or $MFF_BENCH_SYSTEM_DIR): the full search, --quick, the md5sum
#           pipeline and the size-first tools, hot, and the CSV of the full
#           search, of --quick and of one thread compared byte for byte.
#   memory  (only when asked for) peak memory of the full search and of
#           --quick over a million small files that share eight sizes (the
#           tree takes 4 GB and a few minutes to make, once).
#   syscalls (only when asked for) the system calls of morvane-scan (full
#           and --quick) and of rdfind over the tree of one file per folder,
#           one thread, counted with strace -c -f: calls per file, by kind.
#
# Usage: bench/run.sh [--scale N] [--runs N] [--work DIR] [--build DIR] [--only tools,split,engine,quick,threads,targets,system,syscalls,memory]
#   --scale  tree size factor (1: about 1.3 GB in 34,000 files; the tools,
#            split and engine sections take about 10 minutes on 2 cores when
#            nothing else runs)
#   --runs   timed runs per tool and tree, after one warm-up run (default 3)
#   --work   where the trees go (default /tmp/mff-bench); they are kept for
#            the next run
# The working folder of morvane-scan's index goes to $TMPDIR (else /tmp), as
# for any run of the program; the file system there matters (see the README).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
scale=1
runs=3
work="${MFF_BENCH_DIR:-/tmp/mff-bench}"
build="${MFF_BUILD_DIR:-$here/build}"
only="tools,split,engine,quick"

while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) awk '/SPDX-License-Identifier/ { next } NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
wants() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

# The tools compared and what the script itself needs; kept out of
# scripts/deps.sh, which installs only what building and testing need.
bench_packages=(fdupes jdupes rdfind rmlint hyperfine time jq openssl coreutils findutils strace)
missing=()
for p in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "bench/run.sh: missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

"$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target morvane-scan mff-make-trees mff-index-loop mff-engine-bench >/dev/null
scan="$build/cli/morvane-scan"

mkdir -p "$work"
"$build/bench/mff-make-trees" "$work" "$scale"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

temp="${TMPDIR:-/tmp}"
echo "# Morvane Files Finder benchmark kit"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "- kernel $(uname -r); trees in $work ($(stat -f -c %T "$work")); index working folder in $temp ($(stat -f -c %T "$temp"))"
echo "- load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- command: bench/run.sh --scale $scale --runs $runs --only $only"
echo

# Whether the quick search writes the very bytes of the full search.
same_csv() {
  "$scan" "$1" >"$scratch/full.csv" 2>/dev/null || true
  "$scan" --quick "$1" >"$scratch/quick.csv" 2>"$scratch/quick.err" || true
  local passed
  passed=$(grep -o 'Quick search: passing over [^	]*' "$scratch/quick.err" || echo "no quick-search row")
  if cmp -s "$scratch/full.csv" "$scratch/quick.csv"; then
    echo "- $(basename "$1"): CSV of --quick byte-identical to the full search's ($(wc -l <"$scratch/full.csv") lines); $passed"
  else
    echo "- $(basename "$1"): **CSV of --quick DIFFERS from the full search's**"
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if wants tools; then
  echo "## Wall time and peak memory, hot cache ($runs runs after one warm-up; spread = min-max)"
  echo
  echo "| tree | files | size | tool | wall median s | wall spread s | wall ratio to morvane-scan | CPU s (user+sys) | CPU ratio | peak RSS MiB |"
  echo "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"
  for kind in large small sizes; do
    tree="$work/$kind-$scale"
    files=$(find "$tree" -type f | wc -l)
    size=$(du -sh --apparent-size "$tree" | cut -f1)
    names=(morvane-scan "morvane-scan --quick" md5sum fdupes jdupes rdfind rmlint)
    commands=(
      "'$scan' '$tree' >/dev/null 2>&1"
      "'$scan' --quick '$tree' >/dev/null 2>&1"
      "find '$tree' -type f -size +0 -print0 | xargs -0 md5sum >/dev/null"
      "fdupes -r '$tree' >/dev/null 2>&1"
      "jdupes -r '$tree' >/dev/null 2>&1"
      "cd '$scratch' && rdfind -dryrun true -makeresultsfile false '$tree' >/dev/null 2>&1"
      "cd '$scratch' && rmlint -o fdupes '$tree' >/dev/null 2>&1"
    )
    args=()
    for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/$kind.json" "${args[@]}" >/dev/null
    base=$(jq '.results[] | select(.command == "morvane-scan") | .median' "$scratch/$kind.json")
    cpubase=$(jq '.results[] | select(.command == "morvane-scan") | .user + .system' "$scratch/$kind.json")
    for i in "${!names[@]}"; do
      /usr/bin/time -f %M -o "$scratch/rss" bash -c "${commands[$i]}" || true
      rss=$(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/rss")
      jq -r --arg n "${names[$i]}" --argjson base "$base" --argjson cpubase "$cpubase" --arg kind "$kind" \
        --arg files "$files" \
        --arg size "$size" --arg rss "$rss" \
        '.results[] | select(.command == $n) |
         "| \($kind) | \($files) | \($size) | \($n) | \(.median * 1000 | round / 1000) | \(.min * 1000 | round / 1000)-\(.max * 1000 | round / 1000) | \(.median / $base * 100 | round / 100) | \((.user + .system) * 1000 | round / 1000) | \((.user + .system) / $cpubase * 100 | round / 100) | \($rss) |"' \
        "$scratch/$kind.json"
    done
  done
  echo
  for kind in large small sizes; do same_csv "$work/$kind-$scale"; done
  echo
  echo "CPU time is the mean over the timed runs of user plus system time of the command and its children;"
  echo "on a machine shared with other work it is steadier than wall time. morvane-scan and md5sum read every"
  echo "accepted file in full; fdupes, jdupes, rdfind and rmlint first compare sizes (and then partial"
  echo "hashes), so files of a size no other file has are never read. rmlint runs several threads."
  echo
fi

if wants split; then
  tree="$work/small-$scale"
  echo "## Where morvane-scan's time goes on the small-file tree (median of 3 runs)"
  echo
  declare -A field
  for run in 1 2 3; do
    "$scan" --timings "$tree" 2>&1 >/dev/null | grep -o 'timings .*' >>"$scratch/timings"
  done
  for key in count_s hash_s read_s index_s hashing_s release_s total_s signatures duplicates files; do
    field[$key]=$(grep -o "$key=[0-9.]*" "$scratch/timings" | cut -d= -f2 | median)
  done
  n=${field[signatures]}
  for run in 1 2 3; do
    "$build/bench/mff-index-loop" "$temp" "$n" >>"$scratch/loop"
  done
  loop_insert=$(grep -o 'insert_us=[0-9.]*' "$scratch/loop" | cut -d= -f2 | median)
  loop_release=$(grep -o 'release_us=[0-9.]*' "$scratch/loop" | cut -d= -f2 | median)
  awk -v c="${field[count_s]}" -v h="${field[hashing_s]}" -v r="${field[read_s]}" -v i="${field[index_s]}" \
      -v rel="${field[release_s]}" -v t="${field[total_s]}" -v n="$n" -v d="${field[duplicates]}" \
      -v f="${field[files]}" -v li="$loop_insert" -v lr="$loop_release" 'BEGIN {
    printf "%d files hashed, %d distinct signatures, %d duplicates; index in 2-character bucket folders\n\n", f, n, d
    printf "| part | seconds | per distinct signature, us | minimal loop, us | ratio |\n|---|---:|---:|---:|---:|\n"
    printf "| count pass | %.3f | | | |\n", c
    printf "| hashing (hash pass less the index; reading %.3f s of it) | %.3f | | | |\n", r, h
    printf "| index insertion and look-ups | %.3f | %.1f | %.1f | %.2f |\n", i, i * 1e6 / n, li, (i * 1e6 / n) / li
    printf "| release of the working folder | %.3f | %.1f | %.1f | %.2f |\n", rel, rel * 1e6 / n, lr, (rel * 1e6 / n) / lr
    printf "| **beyond hashing: index + release** | %.3f | %.1f | %.1f | **%.2f** (target <= 1.3) |\n", i + rel, (i + rel) * 1e6 / n, li + lr, ((i + rel) * 1e6 / n) / (li + lr)
    printf "| total | %.3f | | | |\n", t
  }'
  echo
fi

if wants quick; then
  "$build/bench/mff-make-trees" "$work" "$scale" photos distinct source folders
  "$build/bench/mff-make-trees" "$work" 1 sparse
  "$build/bench/mff-make-trees" "$work" 100 sparse
  "$build/bench/mff-make-trees" "$work" 1000 sparse
  echo "## Quick search beside the full search and the size-first tools ($runs runs after one warm-up)"
  echo
  echo "| tree | files | size | tool | wall median s | wall spread s | ratio to rdfind | CPU s (user+sys) | CPU ratio to rdfind | peak RSS MiB |"
  echo "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"
  quick_row() { # json kind files size name rss
    jq -r --arg n "$4" --arg kind "$2" --arg files "$3" --arg size "$5" --arg rss "$6" '
      (.results[] | select(.command == "rdfind")) as $r |
      .results[] | select(.command == $n) |
      "| \($kind) | \($files) | \($size) | \($n) | \(.median * 1000 | round / 1000) | \(.min * 1000 | round / 1000)-\(.max * 1000 | round / 1000) | \(.median / $r.median * 100 | round / 100) | \((.user + .system) * 1000 | round / 1000) | \((.user + .system) / ($r.user + $r.system) * 100 | round / 100) | \($rss) |"' "$1"
  }
  names=("morvane-scan --quick" morvane-scan rdfind jdupes fdupes)
  # The tree's file count and size, and the commands of names over it with
  # hyperfine's arguments for them.
  quick_tree() { # tree
    files=$(find "$1" -type f | wc -l)
    size=$(du -sh --apparent-size "$1" | cut -f1)
    commands=(
      "'$scan' --quick '$1' >/dev/null 2>&1"
      "'$scan' '$1' >/dev/null 2>&1"
      "cd '$scratch' && rdfind -dryrun true -makeresultsfile false '$1' >/dev/null 2>&1"
      "jdupes -r '$1' >/dev/null 2>&1"
      "fdupes -r '$1' >/dev/null 2>&1"
    )
    args=()
    for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  }
  for kind in photos distinct source folders; do
    quick_tree "$work/$kind-$scale"
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/q-$kind.json" "${args[@]}" >/dev/null
    for i in "${!names[@]}"; do
      /usr/bin/time -f %M -o "$scratch/rss" bash -c "${commands[$i]}" || true
      quick_row "$scratch/q-$kind.json" "$kind hot" "$files" "${names[$i]}" "$size" \
        "$(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/rss")"
    done
  done
  # A cold cache needs root and a kernel that lets the caches be dropped.
  if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    quick_tree "$work/photos-$scale"
    hyperfine --style none --runs "$runs" --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' \
      --export-json "$scratch/q-cold.json" "${args[@]}" >/dev/null
    for i in "${!names[@]}"; do quick_row "$scratch/q-cold.json" "photos cold" "$files" "${names[$i]}" "$size" ""; done
    echo
    jq -r '(.results[] | select(.command == "jdupes")) as $j | .results[] | select(.command == "morvane-scan --quick") |
      "Cold photo tree: the quick search takes \(.median / $j.median * 100 | round / 100) times jdupes'"'"'s wall time."' \
      "$scratch/q-cold.json"
  else
    echo
    echo "(cold cache skipped: dropping the caches needs root)"
  fi
  echo
  for kind in photos distinct source folders; do same_csv "$work/$kind-$scale"; done
  echo
  echo "Peak memory of the quick search over files whose sizes all differ (sparse files: nothing is read,"
  echo "every size is held):"
  echo
  echo "| files | wall s | peak RSS MiB | beyond 1,000 files, bytes per file |"
  echo "|---:|---:|---:|---:|"
  base=""
  for n in 1 100 1000; do
    tree="$work/sparse-$n"
    /usr/bin/time -f '%e %M' -o "$scratch/rss" "$scan" --quick "$tree" >/dev/null 2>&1 || true
    read -r wall kib <"$scratch/rss"
    [ -n "$base" ] || base=$kib
    awk -v n=$((n * 1000)) -v w="$wall" -v k="$kib" -v b="$base" 'BEGIN {
      per = n > 1000 ? sprintf("%.1f", (k - b) * 1024 / (n - 1000)) : ""
      printf "| %d | %s | %.1f | %s |\n", n, w, k / 1024, per }'
  done
  echo
fi

if wants threads; then
  echo "## Worker threads against one thread, hot cache ($runs runs after one warm-up)"
  echo
  echo "| tree | md5sum pipeline s | --threads 1 s | default ($(nproc) cores) s | default / md5sum | default / one thread |"
  echo "|---|---:|---:|---:|---:|---:|"
  for kind in large small sizes; do
    tree="$work/$kind-$scale"
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/threads-$kind.json" \
      -n md5sum "find '$tree' -type f -size +0 -print0 | xargs -0 md5sum >/dev/null" \
      -n one "'$scan' --threads 1 '$tree' >/dev/null 2>&1" \
      -n all "'$scan' '$tree' >/dev/null 2>&1" >/dev/null
    jq -r --arg kind "$kind" '
      [.results[] | {(.command): .median}] | add as $m |
      "| \($kind) | \($m.md5sum * 1000 | round / 1000) | \($m.one * 1000 | round / 1000) | \($m.all * 1000 | round / 1000) | \($m.all / $m.md5sum * 100 | round / 100) | \($m.all / $m.one * 100 | round / 100) |"' \
      "$scratch/threads-$kind.json"
  done
  echo
fi

if wants targets; then
  "$build/bench/mff-make-trees" "$work" "$scale" photos source source20k
  echo "## The full search against the md5sum pipeline, hot cache ($runs runs after one warm-up)"
  echo
  echo "| tree | files | index in | md5sum pipeline s | morvane-scan s | ratio |"
  echo "|---|---:|---|---:|---:|---:|"
  for row in "source20k /tmp" "source /dev/shm" "photos /dev/shm"; do
    read -r kind index <<<"$row"
    tree="$work/$kind-$scale"
    files=$(find "$tree" -type f | wc -l)
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/target.json" \
      -n md5sum "find '$tree' -type f -size +0 -print0 | xargs -0 md5sum >/dev/null" \
      -n scan "TMPDIR='$index' '$scan' '$tree' >/dev/null 2>&1" >/dev/null
    jq -r --arg kind "$kind" --arg files "$files" --arg index "$index ($(stat -f -c %T "$index"))" '
      [.results[] | {(.command): .median}] | add as $m |
      "| \($kind) | \($files) | \($index) | \($m.md5sum * 1000 | round / 1000) | \($m.scan * 1000 | round / 1000) | \($m.scan / $m.md5sum * 100 | round / 100) |"' \
      "$scratch/target.json"
  done
  echo
fi

if wants system; then
  tree="${MFF_BENCH_SYSTEM_DIR:-/usr/share}"
  files=$(find "$tree" -type f 2>/dev/null | wc -l)
  folders=$(find "$tree" -type d 2>/dev/null | wc -l)
  size=$(du -sh --apparent-size "$tree" 2>/dev/null | cut -f1)
  echo "## A real folder of this machine: $tree ($files files, $folders folders, $size), hot cache ($runs runs after one warm-up)"
  echo
  echo "| tool | wall median s | wall spread s | ratio to the fastest peer | CPU s (user+sys) |"
  echo "|---|---:|---:|---:|---:|"
  names=("morvane-scan --quick" morvane-scan md5sum rdfind jdupes fdupes)
  commands=(
    "'$scan' --quick '$tree' >/dev/null 2>&1"
    "'$scan' '$tree' >/dev/null 2>&1"
    "find '$tree' -type f -size +0 -print0 2>/dev/null | xargs -0 md5sum >/dev/null 2>&1"
    "cd '$scratch' && rdfind -dryrun true -makeresultsfile false '$tree' >/dev/null 2>&1"
    "jdupes -r '$tree' >/dev/null 2>&1"
    "fdupes -r '$tree' >/dev/null 2>&1"
  )
  args=()
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  hyperfine -i --style none --warmup 1 --runs "$runs" --export-json "$scratch/system.json" "${args[@]}" >/dev/null
  jq -r '([.results[] | select(.command == "rdfind" or .command == "jdupes" or .command == "fdupes") | .median] | min) as $best |
    .results[] | "| \(.command) | \(.median * 1000 | round / 1000) | \(.min * 1000 | round / 1000)-\(.max * 1000 | round / 1000) | \(.median / $best * 100 | round / 100) | \((.user + .system) * 1000 | round / 1000) |"' \
    "$scratch/system.json"
  echo
  "$scan" "$tree" >"$scratch/full.csv" 2>/dev/null || true
  "$scan" --quick "$tree" >"$scratch/quick.csv" 2>/dev/null || true
  "$scan" --threads 1 "$tree" >"$scratch/one.csv" 2>/dev/null || true
  if cmp -s "$scratch/full.csv" "$scratch/quick.csv" && cmp -s "$scratch/full.csv" "$scratch/one.csv"; then
    echo "- CSV of the full search, of --quick and of --threads 1 byte-identical ($(wc -l <"$scratch/full.csv") lines)"
  else
    echo "- **CSV of the full search, --quick and --threads 1 DIFFER**"
  fi
  echo
fi

if wants syscalls; then
  "$build/bench/mff-make-trees" "$work" "$scale" folders
  tree="$work/folders-$scale"
  files=$(find "$tree" -type f | wc -l)
  echo "## System calls over $files files, one to a folder (strace -c -f, one thread)"
  echo
  echo "| calls | morvane-scan | morvane-scan --quick | rdfind |"
  echo "|---|---:|---:|---:|"
  strace -c -f -o "$scratch/sc-full" "$scan" --threads 1 "$tree" >/dev/null 2>&1 || true
  strace -c -f -o "$scratch/sc-quick" "$scan" --threads 1 --quick "$tree" >/dev/null 2>&1 || true
  (cd "$scratch" && strace -c -f -o "$scratch/sc-rdfind" rdfind -dryrun true -makeresultsfile false "$tree" >/dev/null 2>&1) || true
  # The calls column of strace's summary for the named calls, summed.
  calls() { # file name...
    local file="$1"; shift
    awk -v names=" $* " '$NF != "total" && index(names, " " $NF " ") { sum += $4 } END { print sum + 0 }' "$file"
  }
  total() { awk '$NF == "total" { print $4 }' "$1"; }
  for row in "newfstatat newfstatat statx" "getdents64 getdents64" "fcntl fcntl" "opens openat openat2" "close close" "pread64 pread64 read"; do
    read -r label names <<<"$row"
    # shellcheck disable=SC2086
    printf '| %s | %s | %s | %s |\n' "$label" "$(calls "$scratch/sc-full" $names)" "$(calls "$scratch/sc-quick" $names)" \
      "$(calls "$scratch/sc-rdfind" $names)"
  done
  awk -v n="$files" -v a="$(total "$scratch/sc-full")" -v b="$(total "$scratch/sc-quick")" -v c="$(total "$scratch/sc-rdfind")" 'BEGIN {
    printf "| all | %d | %d | %d |\n", a, b, c
    printf "| all, per file | %.1f | %.1f | %.1f |\n", a / n, b / n, c / n
    printf "\n--quick makes %.2f times the calls of rdfind.\n", b / c }'
  echo
fi

if wants memory; then
  "$build/bench/mff-make-trees" "$work" 1000 fewsizes
  tree="$work/fewsizes-1000"
  echo "## Peak memory over a million small files of eight sizes, one in a hundred a copy"
  echo
  echo "Every file shares its size, so the quick search compares the first piece of each. The index goes to \$TMPDIR"
  echo "(${TMPDIR:-/tmp}, $(stat -f -c %T "${TMPDIR:-/tmp}"))."
  echo
  echo "| search | wall s | peak RSS MiB | CSV |"
  echo "|---|---:|---:|---|"
  /usr/bin/time -f '%e %M' -o "$scratch/rss" "$scan" "$tree" >"$scratch/full.csv" 2>/dev/null || true
  read -r wall kib <"$scratch/rss"
  awk -v w="$wall" -v k="$kib" -v l="$(wc -l <"$scratch/full.csv")" 'BEGIN { printf "| full | %s | %.1f | %d lines |\n", w, k / 1024, l }'
  /usr/bin/time -f '%e %M' -o "$scratch/rss" "$scan" --quick "$tree" >"$scratch/quick.csv" 2>/dev/null || true
  read -r wall kib <"$scratch/rss"
  same=$(cmp -s "$scratch/full.csv" "$scratch/quick.csv" && echo "byte-identical to the full search's" || echo "**DIFFERS from the full search's**")
  awk -v w="$wall" -v k="$kib" -v s="$same" 'BEGIN { printf "| --quick | %s | %.1f | %s |\n", w, k / 1024, s }'
  echo
fi

if wants engine; then
  echo "## Engine figures (bench/engine_bench.cpp)"
  echo
  echo '```'
  "$build/bench/mff-engine-bench" --work "$work"
  echo '```'
fi
echo
echo "- load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
