#!/usr/bin/env python3
"""Writes the data of a benchmark installation and a booking source file.

Usage: make_installation.py OUT_DIR RECORDS CLIENTS [PROFILE]

OUT_DIR gets zirodoro-data.sql (badge assignments and clients), one
client-<NAME>-data.sql per client (workplaces), clients.txt (the client
schema names) and bookings.dat (RECORDS records of 32 bytes, CR LF lines).

PROFILE stress (the default): every tenth person has an expired assignment,
every fiftieth record an unknown badge and every fortieth an unknown
workplace, so the run takes the failure paths often (about one record in
eight fails its insert, and each failure is committed).

PROFILE realistic: people swipe about four times on each of 50 working days;
one record in 2,000 has an unknown badge and one in 1,000 repeats the swipe
before it (a duplicate booking); every workplace is known.

PROFILE many-badges: as realistic, but each person swipes five times, so
that 1,000,000 records hold 200,000 distinct badges (a fifth of RECORDS).

PROFILE many-clients: as realistic; only its default number of clients
differs (DEFAULT_CLIENTS), so that nearly every (client, workplace) pair of
a file is asked once.

PROFILE all-failing: the realistic file; the benchmark stores its bookings
before the timed runs (bench.py), so that every insert fails as a duplicate.
"""
import os
import random
import sys

PROFILES = ("realistic", "stress", "many-badges", "many-clients", "all-failing")
DEFAULT_CLIENTS = {"many-clients": 300}
WORKPLACES = 500


def default_clients(profile):
    return DEFAULT_CLIENTS.get(profile, 12)


def working_days(days):
    """Working days of the first half of 2024, Monday to Friday."""
    workdays = []
    for month in range(1, 7):
        for day in range(1, 29):
            if len(workdays) < days and (day + month) % 7 not in (0, 6):
                workdays.append((day, month))
    return workdays


def people_of(profile, records):
    if profile == "stress":
        return max(100, records // 50)
    if profile == "many-badges":
        return max(100, records // 5)
    return max(100, records // (4 * 50))


def write_master_data(out_dir, names, people, profile):
    clients = len(names)
    with open(os.path.join(out_dir, "zirodoro-data.sql"), "w") as f:
        f.write("BEGIN;\n")
        for c, name in enumerate(names, 1):
            f.write(f"INSERT INTO Vrs112Mnd VALUES ('00001','{c:05d}',0,0,'{name}');\n")
        for p in range(1, people + 1):
            expired = profile == "stress" and p % 10 == 0
            until = "'2023-12-31 00:00:00'" if expired else "NULL"
            f.write(
                f"INSERT INTO Vrs301Asw VALUES ('{p:013d}','2020-01-01 00:00:00',{until},0,"
                f"'{p:08d}','00001','{(p % clients) + 1:05d}');\n")
        f.write("COMMIT;\n")
    for name in names:
        with open(os.path.join(out_dir, f"client-{name}-data.sql"), "w") as f:
            f.write("BEGIN;\n")
            for w in range(1, WORKPLACES + 1):
                # The importer strips the workplace's leading zeros before the lookup.
                f.write(f"INSERT INTO O1003KSTSTELLE VALUES ('{w}','KST-{name}-{w:04d}',0);\n")
            f.write("COMMIT;\n")
    with open(os.path.join(out_dir, "clients.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


def stress_line(i, people):
    person = random.randint(1, people)
    badge = f"{person:013d}" if i % 50 else "9999999999999"
    workplace = f"{random.randint(1, WORKPLACES):06d}" if i % 40 else "777777"
    day, month = random.randint(1, 28), random.randint(1, 12)
    hh, mm, ss = random.randint(6, 19), random.randint(0, 59), random.randint(0, 59)
    return f"{day:02d}{month:02d}24{hh:02d}{mm:02d}{ss:02d}{badge}{workplace}"


def realistic_line(i, person, workdays):
    badge = f"{person:013d}" if i % 2000 != 1999 else "9999999999999"
    workplace = f"{random.randint(1, WORKPLACES):06d}"
    day, month = random.choice(workdays)
    hh, mm, ss = random.randint(6, 19), random.randint(0, 59), random.randint(0, 59)
    return f"{day:02d}{month:02d}24{hh:02d}{mm:02d}{ss:02d}{badge}{workplace}"


def people_in_order(profile, records, people):
    """Whose swipe each record is: at random, or for many-badges every
    person as often as the next, so that all of them occur."""
    if profile != "many-badges":
        return (random.randint(1, people) for _ in range(records))
    order = [(i % people) + 1 for i in range(records)]
    random.shuffle(order)
    return iter(order)


def write_bookings(out_dir, records, people, profile):
    workdays = working_days(50)
    persons = people_in_order(profile, records, people)
    with open(os.path.join(out_dir, "bookings.dat"), "wb") as f:
        line = ""
        for i in range(records):
            if profile == "stress":
                line = stress_line(i, people)
            elif not (i % 1000 == 999 and line):
                line = realistic_line(i, next(persons), workdays)
            # else the same swipe once more
            # 31 characters and CR LF: the 32nd byte of the record is the line end.
            f.write(line.encode("ascii")[:31].ljust(31) + b"\r\n")


def main():
    out_dir, records, clients = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    profile = sys.argv[4] if len(sys.argv) > 4 else "stress"
    if profile not in PROFILES:
        sys.exit(f"unknown profile: {profile}")
    random.seed(7)
    names = [f"CLIENT{c:02d}" for c in range(1, clients + 1)]
    people = people_of(profile, records)
    write_master_data(out_dir, names, people, profile)
    write_bookings(out_dir, records, people, profile)


if __name__ == "__main__":
    main()
