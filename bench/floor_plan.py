"""The floor's plan: the rows an import ended with, in the order and with the
commit points the import wrote them (see bench/floor/floor.cpp).

The import inserts the bookings sorted by personnel number and DDMMYY date
text and commits after every failed insert together with its run log row.
Each client table holds its bookings in the order they were inserted; the
console names each failure's personnel number and date. Merging the two by
that key gives the import's sequence (records of one key in any order, as
the import's sort leaves them).

Rows an installation held before the import are left out: SKIP names, by
table, how many of each table's first rows (in the order they were stored)
were there before; the counts returned name how many each table holds.
"""
import subprocess
import sqlite3


def copy_text(value):
    """A value in COPY's text form."""
    if value is None:
        return "\\N"
    text = str(value)
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def failure_keys(console):
    """(personnel number, date) of every failed insert, in order."""
    keys = []
    with open(console, encoding="latin-1") as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("Fehler beim Einfuegen der Buchung in Vrs321Bch"):
            pnr = lines[i + 2].split("<", 1)[1].rsplit(">", 1)[0]
            date = lines[i + 3].split("<", 1)[1].rsplit(">", 1)[0]
            keys.append((pnr, date))
    return keys


def ddmmyy(stamp):
    return stamp[8:10] + stamp[5:7] + stamp[2:4]


def write_plan(bookings, log_rows, console, plan, rows):
    """bookings: (schema, [COPY text fields]) with raw pnr and date at 0, 1;
    rows: the rows each table holds, before any were left out."""
    events = []
    for sequence, (schema, values, pnr, date) in enumerate(bookings):
        events.append(((pnr, ddmmyy(date)), 0, sequence, "B\t" + schema + "\t" + values))
    failures = failure_keys(console)
    for sequence, key in enumerate(failures):
        events.append((key, 1, sequence, None))
    events.sort(key=lambda event: (event[0][0].encode("latin-1"), event[0][1].encode("latin-1"),
                                   event[1], event[2]))
    logs = iter(log_rows)
    with open(plan, "w", encoding="latin-1") as f:
        for _, kind, _, line in events:
            if kind == 0:
                f.write(line + "\n")
            else:
                row = next(logs, None)
                if row is not None:
                    f.write("L\t" + row + "\n")
                f.write("C\n")
        for row in logs:
            f.write("L\t" + row + "\n")
    return {"bookings": len(bookings), "failures": len(failures), "log": len(log_rows),
            "rows": rows}


def sqlite_plan(directory, clients, console, plan, skip):
    bookings, rows = [], {}

    def table(connection, name, query):
        found = connection.execute(query + " ORDER BY rowid").fetchall()
        rows[name] = len(found)
        return found[skip.get(name, 0):]

    for name in clients:
        connection = sqlite3.connect(f"{directory}/{name}.db")
        for row in table(connection, name, "SELECT BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst "
                         "FROM VRS321BCH"):
            bookings.append((name, "\t".join(copy_text(v) for v in row), row[0], row[1]))
        connection.close()
    connection = sqlite3.connect(f"{directory}/ZIRODORO.db")
    log_rows = ["\t".join(copy_text(v) for v in row)
                for row in table(connection, "log", "SELECT * FROM Vrs001Log")]
    connection.close()
    return write_plan(bookings, log_rows, console, plan, rows)


def copy_out(uri, query):
    result = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", uri, "-c",
                             f"COPY ({query}) TO STDOUT"], check=True, stdout=subprocess.PIPE)
    return [line for line in result.stdout.decode("latin-1").split("\n") if line]


def postgres_plan(uri, clients, console, plan, skip):
    bookings, rows = [], {}

    def table(name, query):
        # A table the import only appends to keeps its earlier rows first.
        found = copy_out(uri, query + " ORDER BY ctid")
        rows[name] = len(found)
        return found[skip.get(name, 0):]

    for name in clients:
        schema = name.lower()
        for line in table(schema, "SELECT BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst FROM "
                          f"{schema}.VRS321BCH"):
            fields = line.split("\t")
            bookings.append((schema, line, fields[0], fields[1]))
    log_rows = table("log", "SELECT * FROM zirodoro.Vrs001Log")
    return write_plan(bookings, log_rows, console, plan, rows)


if __name__ == "__main__":
    # floor_plan.py sqlite|postgresql DIR|URI CLIENTS_FILE CONSOLE PLAN [SKIP as JSON];
    # prints the counts.
    import json
    import sys
    backend, where, clients_file, console_path, plan_path = sys.argv[1:6]
    skipped = json.loads(sys.argv[6]) if len(sys.argv) > 6 else {}
    with open(clients_file) as f:
        names = f.read().split()
    make = sqlite_plan if backend == "sqlite" else postgres_plan
    print(json.dumps(make(where, names, console_path, plan_path, skipped)))
