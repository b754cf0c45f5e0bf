#!/usr/bin/env bash
# The benchmark kit. Builds the scanner and the bench programs, makes the
# deterministic test trees, then measures, hot cache, side by side:
#   tools   morvane-scan against `find | xargs md5sum`, fdupes, jdupes, rdfind
#           and rmlint on each tree: median and spread of wall time
#           (hyperfine), peak memory (/usr/bin/time), ratio to morvane-scan;
#   split   where morvane-scan's time goes on the small-file tree (count pass,
#           hashing, index insertion, release) beside the minimal loop of the
#           index's file-system calls;
#   engine  the engine's own figures (bench/engine_bench.cpp);
#   threads (only when asked for) morvane-scan with its worker threads against
#           --threads 1 and the md5sum pipeline on each tree.
#
# Usage: bench/run.sh [--scale N] [--runs N] [--work DIR] [--build DIR] [--only tools,split,engine,threads]
#   --scale  tree size factor (1: about 1.3 GB in 34,000 files; the full kit
#            takes about 10 minutes on 2 cores when nothing else runs)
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
only="tools,split,engine"

while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done
wants() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

# The tools compared and what the script itself needs; kept out of
# scripts/deps.sh, which installs only what building and testing need.
bench_packages=(fdupes jdupes rdfind rmlint hyperfine time jq openssl coreutils findutils)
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
    names=(morvane-scan md5sum fdupes jdupes rdfind rmlint)
    commands=(
      "'$scan' '$tree' >/dev/null 2>&1"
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
  for key in count_s hash_s read_s index_s hashing_s release_s total_s signatures duplicates piece files; do
    field[$key]=$(grep -o "$key=[0-9.]*" "$scratch/timings" | cut -d= -f2 | median)
  done
  n=${field[signatures]}
  piece=${field[piece]}
  for run in 1 2 3; do
    "$build/bench/mff-index-loop" "$temp" "$n" "$piece" >>"$scratch/loop"
  done
  loop_insert=$(grep -o 'insert_us=[0-9.]*' "$scratch/loop" | cut -d= -f2 | median)
  loop_release=$(grep -o 'release_us=[0-9.]*' "$scratch/loop" | cut -d= -f2 | median)
  awk -v c="${field[count_s]}" -v h="${field[hashing_s]}" -v r="${field[read_s]}" -v i="${field[index_s]}" \
      -v rel="${field[release_s]}" -v t="${field[total_s]}" -v n="$n" -v d="${field[duplicates]}" \
      -v f="${field[files]}" -v p="$piece" -v li="$loop_insert" -v lr="$loop_release" 'BEGIN {
    printf "%d files hashed, %d distinct signatures, %d duplicates; index pieces of %d characters\n\n", f, n, d, p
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

if wants engine; then
  echo "## Engine figures (bench/engine_bench.cpp)"
  echo
  echo '```'
  "$build/bench/mff-engine-bench" --work "$work"
  echo '```'
fi
echo
echo "- load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
