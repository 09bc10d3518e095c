#!/usr/bin/env bash
# Runs the commands of the README's section "Your own installation", and of
# the manual's "Quick start on PostgreSQL" against the test server of
# scripts/with-postgres.sh, against a build, in a new directory, so that the
# manual cannot go stale. A section is found by its heading in README.md or
# docs/*.md, wherever it lives.
#
#   scripts/readme-commands.sh [BUILD_DIR]      (default: build)
#
# Every ```sh block of a section runs, in order, in one shell (functions and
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

# The one page of the manual that holds a line exactly HEADING.
page_of() {
  local heading=$1 pages
  mapfile -t pages < <(grep -lxF -- "$heading" "$root/README.md" "$root"/docs/*.md)
  if ((${#pages[@]} != 1)); then
    echo "$0: ${#pages[@]} pages of the manual have the heading \"$heading\"" >&2
    exit 1
  fi
  echo "${pages[0]}"
}

# Writes the blocks of the manual's section headed exactly HEADING (it ends
# at the next heading of its level or above) to DIR as 1.sh, 2.sh, ... and
# their shown outputs as N.expected.
extract_blocks() {
  local heading=$1 dir=$2 page
  page=$(page_of "$heading")
  mkdir -p "$dir"
  awk -v dir="$dir" -v heading="$heading" '
    /^#+ / {
      level = index($0, " ") - 1
      if ($0 == heading) { inSection = 1; sectionLevel = level }
      else if (inSection && level <= sectionLevel) inSection = 0
    }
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
  ' "$page"
}

# Runs the blocks in DIR in order, in this shell (functions and variables
# carry over), comparing each shown output.
run_blocks() {
  local dir=$1 name=$2 count block
  count=$(find "$dir" -name '*.sh' | wc -l)
  if ((count == 0)); then
    echo "$0: no sh blocks in the manual's section \"$name\"" >&2
    exit 1
  fi
  trap 'echo "$0: README block $block of \"$name\" failed" >&2' ERR
  for ((block = 1; block <= count; ++block)); do
    echo "--- README \"$name\" block $block"
    cat "$dir/$block.sh"
    # shellcheck disable=SC1090
    source "$dir/$block.sh" >"$dir/$block.out"
    cat "$dir/$block.out"
    if [[ -f $dir/$block.expected ]] && ! cmp -s "$dir/$block.out" "$dir/$block.expected"; then
      echo "$0: README block $block of \"$name\" printed other text than the README shows:" >&2
      diff "$dir/$block.expected" "$dir/$block.out" >&2 || true
      exit 1
    fi
  done
  trap - ERR
  echo "--- all $count README blocks of \"$name\" ran as shown"
}

cd "$work"
extract_blocks "## Your own installation" "$work/blocks"
run_blocks "$work/blocks" "Your own installation"

# The PostgreSQL quick start, against the test server: its superuser stands
# for the reader's, its socket directory for the reader's server.
quick_start="#### Quick start on PostgreSQL"
if [[ -z ${DRALUN_TEST_PG_URI:-} ]]; then
  if [[ ${CI:-} == true ]]; then
    echo "$0: no PostgreSQL test server (DRALUN_TEST_PG_URI) for \"$quick_start\"" >&2
    exit 1
  fi
  echo "--- skipped \"$quick_start\": no PostgreSQL test server (scripts/with-postgres.sh)"
  exit 0
fi
socket=${DRALUN_TEST_PG_URI#*host=}
socket=${socket%%&*}
export ADMIN=$DRALUN_TEST_PG_URI
export SERVER="postgresql:///zeit?host=$socket"
forget_quick_start() {
  psql -X -q "$ADMIN" -c 'DROP DATABASE IF EXISTS zeit' -c 'DROP ROLE IF EXISTS zeit_import' \
    >/dev/null 2>&1 || true
}
forget_quick_start
trap 'forget_quick_start; rm -rf "$work"' EXIT
mkdir "$work/pg" && cd "$work/pg"
ln -s "$root/sql" sql
ln -s "$build" build
extract_blocks "$quick_start" "$work/pg-blocks"
run_blocks "$work/pg-blocks" "Quick start on PostgreSQL"
