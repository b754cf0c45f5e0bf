#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the project's C++ sources are formatted as .clang-format says,
# with clang-format 14 (Debian's clang-format-14; other versions lay out some
# constructs differently). Lists the files that differ and fails; format them
# with `clang-format-14 -i FILE...`.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh" clang-format-14
cd "$here"

# The files git knows of, tracked or new (build folders are ignored), or,
# outside a git work tree, every source below the project folders.
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(find . -mindepth 1 -type d \( -name '.*' -o -name 'build*' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ sources found in $here" >&2
  exit 1
fi

if report="$(clang-format-14 --dry-run -Werror "${files[@]}" 2>&1)"; then
  echo "check-format: ${#files[@]} files formatted as .clang-format says"
  exit 0
fi
differing="$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error:.*/  \1/p' | sort -u)"
if [ -z "$differing" ]; then
  # Not a formatting difference: clang-format itself failed.
  printf '%s\n' "$report" >&2
  exit 1
fi
echo "check-format: these files are not formatted as .clang-format says:" >&2
printf '%s\n' "$differing" >&2
echo "Format them with: clang-format-14 -i FILE..." >&2
exit 1
