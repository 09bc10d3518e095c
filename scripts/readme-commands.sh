#!/usr/bin/env bash
# Runs the commands of the README's section "Your own installation" against a
# build, in a new directory, so that the manual cannot go stale.
#
#   scripts/readme-commands.sh [BUILD_DIR]      (default: build)
#
# Every ```sh block of the section runs, in order, in one shell (functions and
# variables carry over), with `build` and `sql` reachable in the directory.
# A ```text block that directly follows a line "<!-- output -->" must equal,
# byte for byte, what the ```sh block before it printed. Other ```text
# blocks are illustrations and are not compared. Exit code 0 when all ran
# and matched.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dralun-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/blocks"
ln -s "$root/sql" "$work/sql"
ln -s "$build" "$work/build"

awk -v dir="$work/blocks" '
  /^## / { inSection = ($0 == "## Your own installation") }
  !inSection { next }
  inBlock && /^```[ \t]*$/ { inBlock = 0; target = ""; next }
  inBlock { if (target != "") print > target; next }
  /^```sh[ \t]*$/ { inBlock = 1; ++count; target = dir "/" count ".sh"; marked = 0; next }
  /^```/ {
    inBlock = 1
    target = (marked && count > 0) ? dir "/" count ".expected" : ""
    if (target != "") printf "" > target
    marked = 0
    next
  }
  /^<!-- output -->[ \t]*$/ { marked = 1; next }
  /[^ \t]/ { marked = 0 }
' "$root/README.md"

count=$(find "$work/blocks" -name '*.sh' | wc -l)
if ((count == 0)); then
  echo "$0: no sh blocks in the README section \"Your own installation\"" >&2
  exit 1
fi

cd "$work"
block=0
trap 'echo "$0: README block $block failed" >&2' ERR
for ((block = 1; block <= count; ++block)); do
  echo "--- README block $block"
  cat "blocks/$block.sh"
  # shellcheck disable=SC1090
  source "blocks/$block.sh" >"blocks/$block.out"
  cat "blocks/$block.out"
  if [[ -f blocks/$block.expected ]] && ! cmp -s "blocks/$block.out" "blocks/$block.expected"; then
    echo "$0: README block $block printed other text than the README shows:" >&2
    diff "blocks/$block.expected" "blocks/$block.out" >&2 || true
    exit 1
  fi
done
echo "--- all $count README blocks ran as shown"
