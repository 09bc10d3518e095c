# Shared by the benchmark scripts, which source it from the project root.

# Builds the Release binaries and writes the generated data (RECORDS records,
# CLIENTS clients) to a new directory $work, removed when the script exits.
prepare_bench() {
  records=$1
  clients=$2
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j2 >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  python3 bench/make_installation.py "$work" "$records" "$clients"
}

# Writes $work/settings.ini; LOGIN and PASS go in on standard input.
write_bench_settings() {
  local net8=$1 login=$2 password=$3
  ini="$work/settings.ini"
  build/dralun-ini set "$ini" NET8 "$net8" >/dev/null
  build/dralun-ini set "$ini" SCHEMA ZIRODORO >/dev/null
  printf '%s' "$login" | build/dralun-ini set "$ini" LOGIN >/dev/null
  printf '%s' "$password" | build/dralun-ini set "$ini" PASS >/dev/null
}

# Runs dralun on the data and reports; COUNT_BOOKINGS is a command that prints
# the number of bookings stored in the client schema given as its argument.
run_bench() {
  local count_bookings=$1 stored=0 name
  echo "records: $records, clients: $clients"
  python3 bench/measure.py "$work/console.txt" \
    build/dralun "$ini" "$work/bookings.dat" "$work/plq.txt" || true
  while read -r name; do
    stored=$((stored + $("$count_bookings" "$name")))
  done < "$work/clients.txt"
  echo "bookings stored: $stored, parameter file lines: $(wc -l < "$work/plq.txt")," \
    "console lines: $(wc -l < "$work/console.txt")"
}
