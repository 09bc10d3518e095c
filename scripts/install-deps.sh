#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages,
# when it is not there yet. Safe to run again.
set -euo pipefail

# clang and its runtime libraries (libFuzzer) for scripts/fuzz.sh; unixODBC
# and two drivers for the ODBC backend's tests; OpenSSL's libcrypto for the
# source file's SHA-256; strace for the benchmark's round trips.
packages=(g++ make cmake libsqlite3-dev sqlite3 libpq-dev postgresql libgtest-dev
  clang libclang-rt-dev unixodbc-dev odbc-postgresql libsqliteodbc libssl-dev strace)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
