#!/usr/bin/env bash
# Tries a build made with DRALUN_WITH_POSTGRESQL=OFF and DRALUN_WITH_ODBC=OFF
# (scripts/test.sh makes one): its programs link neither libpq nor unixODBC,
# refuse the two server forms of NET8 with -12154 and the reason, in the run
# and in `dralun-ini check`, and still run the README's own installation on
# SQLite files.
#
#   scripts/sqlite-only-build-test.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dralun-sqlite-only.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$0: $*" >&2
  exit 1
}

# Fails, showing FILE, unless a line of it holds PATTERN.
expect_line() {
  local file=$1 pattern=$2
  grep -qF -- "$pattern" "$file" || fail "no line with \"$pattern\" in:"$'\n'"$(cat "$file")"
}

for program in dralun dralun-ini; do
  if ldd "$build/$program" | grep -E 'libpq|libodbc'; then
    fail "$program links a client library it was built without"
  fi
done

: >"$work/bookings.dat"
while read -r service backend option; do
  ini=$work/$backend.ini
  "$build/dralun-ini" set "$ini" NET8 "$service"
  "$build/dralun-ini" set "$ini" SCHEMA ZIRODORO
  "$build/dralun-ini" set "$ini" LOGIN dralun
  printf 'secret\n' | "$build/dralun-ini" set "$ini" PASS

  status=0
  "$build/dralun-ini" check "$ini" >"$work/check.out" || status=$?
  ((status == 1)) || fail "dralun-ini check with NET8 $service: exit code $status, not 1"
  expect_line "$work/check.out" "FAIL  NET8 form: "
  expect_line "$work/check.out" "but this build has no $backend backend ($option=OFF). To do: "

  status=0
  DRALUN_REPORT=$work/report.json "$build/dralun" "$ini" "$work/bookings.dat" "$work/plq.parm" \
    >"$work/run.out" || status=$?
  ((status == 1)) || fail "dralun with NET8 $service: exit code $status, not 1"
  expect_line "$work/run.out" "dbConnect_Error: -12154"
  expect_line "$work/report.json" "ORA-12154: TNS:could not resolve the connect identifier specified; this build has no $backend backend ($option=OFF)"
done <<EOF
postgresql:///zeit?host=/run/postgresql PostgreSQL DRALUN_WITH_POSTGRESQL
postgres://localhost/zeit PostgreSQL DRALUN_WITH_POSTGRESQL
odbc:DSN=zeit ODBC DRALUN_WITH_ODBC
EOF

# The embedded default works as in a whole build; no server is offered, so
# the PostgreSQL quick start is skipped here even in CI, where it would
# otherwise count as missing.
env -u DRALUN_TEST_PG_URI -u CI "$root/scripts/readme-commands.sh" "$build" >"$work/readme.out" ||
  fail "the README's own installation failed on this build:"$'\n'"$(tail -n 20 "$work/readme.out")"
echo "--- the build without PostgreSQL and ODBC refuses their forms and runs on SQLite files"
