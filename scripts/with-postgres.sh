#!/usr/bin/env bash
# Runs COMMAND with a throwaway PostgreSQL server and exits with its exit code.
#
#   scripts/with-postgres.sh COMMAND [ARGUMENT...]
#
# The cluster lives in a new directory under /tmp and listens on a Unix
# socket in that directory only (no TCP at all). It has two roles:
#   postgres  the superuser, for the test fixtures; reachable without a
#             password only by the OS user running this script (peer
#             authentication with a user map);
#   dralun    the program's login, with a random password (scram-sha-256).
# COMMAND sees:
#   DRALUN_TEST_PG_URI       the fixtures' admin connection URI (no password)
#   DRALUN_TEST_PG_LOGIN     the program's login role
#   DRALUN_TEST_PG_PASSWORD  its password
# The server is stopped and the directory removed when COMMAND ends, however
# it ends. Without a PostgreSQL server installed this fails (install-deps.sh
# installs the Debian package postgresql).
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi

find_server_bin() {
  local dir
  for dir in $(printf "%s\n" /usr/lib/postgresql/*/bin | sort -t/ -k5 -V -r); do
    if [[ -x $dir/initdb && -x $dir/pg_ctl && -x $dir/psql ]]; then
      echo "$dir"
      return
    fi
  done
}

pg_bin=$(find_server_bin)
if [[ -z $pg_bin ]]; then
  echo "$0: no PostgreSQL server installed (no /usr/lib/postgresql/*/bin/initdb);" \
    "install the Debian package postgresql (scripts/install-deps.sh)" >&2
  exit 1
fi

# initdb and postgres refuse to run as root: the cluster then belongs to the
# postgres system user.
invoking_user=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  server_user=postgres
else
  server_user=$invoking_user
fi

as_server_user() {
  if [[ $server_user == "$invoking_user" ]]; then
    (cd "$work" && "$@")
  else
    (cd "$work" && runuser -u "$server_user" -- "$@")
  fi
}

# Short path: the socket path must stay under 108 bytes, and the connect URI
# that holds it under the program's 100 characters.
work=$(mktemp -d /tmp/dralun-pg.XXXXXX)
data="$work/data"
started=no

cleanup() {
  if [[ $started == yes ]]; then
    as_server_user "$pg_bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

chown "$server_user" "$work"
chmod 700 "$work"

as_server_user "$pg_bin/initdb" -D "$data" -U postgres --encoding=UTF8 --locale=C \
  --auth-local=reject --auth-host=reject --no-sync >"$work/initdb.log" 2>&1 || {
  cat "$work/initdb.log" >&2
  exit 1
}

cat >"$data/pg_hba.conf" <<EOF
local all postgres peer map=fixtures
local all all      scram-sha-256
EOF
cat >"$data/pg_ident.conf" <<EOF
fixtures $invoking_user postgres
fixtures $server_user postgres
EOF
cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
port = 5432
unix_socket_directories = '$work'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
lc_messages = 'C'
# A throwaway cluster: durability buys nothing here.
fsync = off
synchronous_commit = off
full_page_writes = off
EOF

as_server_user "$pg_bin/pg_ctl" -D "$data" -l "$work/server.log" -w -t 60 start >/dev/null || {
  cat "$work/server.log" >&2
  exit 1
}
started=yes

login=dralun
password=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
"$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -v login="$login" -v password="$password" \
  "postgresql:///postgres?host=$work&user=postgres" <<'EOF'
CREATE ROLE :"login" LOGIN PASSWORD :'password';
EOF

export DRALUN_TEST_PG_URI="postgresql:///postgres?host=$work&user=postgres"
export DRALUN_TEST_PG_LOGIN=$login
export DRALUN_TEST_PG_PASSWORD=$password

# COMMAND runs in the background so that a signal reaches the traps at once
# (bash would wait for a foreground command first); it keeps our standard input.
"$@" <&0 &
command_pid=$!
trap 'kill -INT "$command_pid" 2>/dev/null; exit 130' INT
trap 'kill -TERM "$command_pid" 2>/dev/null; exit 143' TERM
status=0
wait "$command_pid" || status=$?
exit "$status"
