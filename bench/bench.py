#!/usr/bin/env python3
"""Import against its floor, on one generated installation.

Usage: bench.py BACKEND PROFILE RECORDS [CLIENTS] [SAMPLES]

BACKEND sqlite or postgresql (the latter under scripts/with-postgres.sh),
PROFILE realistic or stress (make_installation.py). Expects the Release
build in build/ (dralun, dralun-ini, dralun-floor).

Runs the import once to learn the rows it ends with and writes them as the
floor's plan (floor_plan.py); then runs import and floor alternately,
SAMPLES times each, every run on a fresh copy of the same installation
(copied or re-created outside the timing). Prints min/median/max wall time
of each, the ratio of the medians, the import's peak memory per record
and, on PostgreSQL, the client's round trips per record.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")


def run_measured(command, output_path, env=None):
    """Wall seconds and peak resident bytes of one command; fails loudly."""
    with open(output_path, "wb") as output:
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=output, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0,):
        sys.exit(f"{command[0]} exited with {process.returncode}")
    cpu_seconds.setdefault(command[0], []).append(usage.ru_utime + usage.ru_stime)
    return wall, usage.ru_maxrss * 1024


# CPU seconds (user and system) of each run, by program.
cpu_seconds = {}


def write_plan(backend, where, work, console, plan):
    """In a process of its own: a child's peak memory counts what its parent
    held when it was forked, and the plan is large."""
    result = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "floor_plan.py"), backend,
                             where, os.path.join(work, "clients.txt"), console, plan],
                            check=True, stdout=subprocess.PIPE)
    return json.loads(result.stdout)


def set_setting(ini, key, value, secret=False):
    command = [os.path.join(BUILD, "dralun-ini"), "set", ini, key]
    if secret:
        subprocess.run(command, input=value.encode(), check=True, stdout=subprocess.DEVNULL)
    else:
        subprocess.run(command + [value], check=True, stdout=subprocess.DEVNULL)


class SqliteInstallation:
    def __init__(self, work, clients):
        self.work, self.clients = work, clients
        self.pristine = os.path.join(work, "pristine")
        self.live = os.path.join(work, "live")
        os.mkdir(self.pristine)
        self._load("ZIRODORO", "zirodoro.sql", "zirodoro-data.sql")
        for name in clients:
            self._load(name, "client.sql", f"client-{name}-data.sql")

    def _load(self, name, script, data):
        path = os.path.join(self.pristine, f"{name}.db")
        with open(os.path.join(ROOT, "sql", "sqlite", script), "rb") as f:
            subprocess.run(["sqlite3", path], stdin=f, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.work, data), "rb") as f:
            subprocess.run(["sqlite3", path], stdin=f, check=True)

    def net8(self):
        return f"sqlite:{self.live}"

    def credentials(self):
        return "bench", "bench"

    def fresh(self):
        shutil.rmtree(self.live, ignore_errors=True)
        shutil.copytree(self.pristine, self.live)

    def floor_command(self, plan):
        return [os.path.join(BUILD, "dralun-floor"), "sqlite", self.live, plan], None

    def write_plan(self, console, plan):
        return write_plan("sqlite", self.live, self.work, console, plan)


class PostgresInstallation:
    def __init__(self, work, clients):
        self.work, self.clients = work, clients
        uri = os.environ["DRALUN_TEST_PG_URI"]
        self.login = os.environ["DRALUN_TEST_PG_LOGIN"]
        self.password = os.environ["DRALUN_TEST_PG_PASSWORD"]
        self.socket = uri.split("host=")[1].split("&")[0]
        self.admin = f"postgresql:///postgres?host={self.socket}&user=postgres"
        self.live_admin = f"postgresql:///dralun_bench?host={self.socket}&user=postgres"
        self._psql(self.admin, "DROP DATABASE IF EXISTS dralun_bench_pristine")
        self._psql(self.admin,
                   f"CREATE DATABASE dralun_bench_pristine OWNER \"{self.login}\" ENCODING 'UTF8'")
        pristine = f"postgresql:///dralun_bench_pristine?host={self.socket}&user=postgres"
        self._load(pristine, "zirodoro", "zirodoro.sql", "zirodoro-data.sql")
        for name in clients:
            self._load(pristine, name.lower(), "client.sql", f"client-{name}-data.sql")

    def _psql(self, uri, sql, stdin=None):
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", uri] +
                       ([] if sql is None else ["-c", sql]),
                       input=stdin, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, PGOPTIONS="-c client_min_messages=warning"))

    def _load(self, uri, schema, script, data):
        text = f'SET ROLE "{self.login}"; CREATE SCHEMA {schema}; SET search_path TO {schema};\n'
        with open(os.path.join(ROOT, "sql", "postgresql", script)) as f:
            text += f.read()
        with open(os.path.join(self.work, data)) as f:
            text += f.read()
        self._psql(uri, None, stdin=text.encode())

    def net8(self):
        return f"postgresql:///dralun_bench?host={self.socket}"

    def credentials(self):
        return self.login, self.password

    def fresh(self):
        self._psql(self.admin, "DROP DATABASE IF EXISTS dralun_bench")
        self._psql(self.admin, "CREATE DATABASE dralun_bench TEMPLATE dralun_bench_pristine "
                   f"OWNER \"{self.login}\"")

    def floor_command(self, plan):
        env = dict(os.environ, PGPASSWORD=self.password)
        conninfo = f"host={self.socket} dbname=dralun_bench user={self.login}"
        return [os.path.join(BUILD, "dralun-floor"), "postgresql", conninfo, plan], env

    def write_plan(self, console, plan):
        return write_plan("postgresql", self.live_admin, self.work, console, plan)


def round_trips(command, env, work):
    """The client's send and receive system calls, counted with strace -c."""
    trace = os.path.join(work, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", trace, "-e", "trace=sendto,recvfrom,write,read"]
                   + command, env=env, check=True, stdout=subprocess.DEVNULL)
    calls = {}
    with open(trace) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in ("sendto", "recvfrom"):
                calls[parts[-1]] = int(parts[3])
    return calls.get("sendto", 0), calls.get("recvfrom", 0)


def describe(samples):
    return (f"min {min(samples):7.2f} s  median {statistics.median(samples):7.2f} s  "
            f"max {max(samples):7.2f} s")


def main():
    backend, profile, records = sys.argv[1], sys.argv[2], int(sys.argv[3])
    clients_count = int(sys.argv[4]) if len(sys.argv) > 4 else 12
    samples = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    work = tempfile.mkdtemp(prefix="dralun-bench.")
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_installation.py"), work,
                        str(records), str(clients_count), profile], check=True)
        with open(os.path.join(work, "clients.txt")) as f:
            clients = f.read().split()
        installation = (SqliteInstallation if backend == "sqlite" else PostgresInstallation)(
            work, clients)
        ini = os.path.join(work, "settings.ini")
        set_setting(ini, "NET8", installation.net8())
        set_setting(ini, "SCHEMA", "ZIRODORO")
        login, password = installation.credentials()
        set_setting(ini, "LOGIN", login, secret=True)
        set_setting(ini, "PASS", password, secret=True)
        parameter_file = os.path.join(work, "plq.txt")
        import_command = [os.path.join(BUILD, "dralun"), ini, os.path.join(work, "bookings.dat"),
                          parameter_file]
        console = os.path.join(work, "console.txt")
        plan = os.path.join(work, "plan.txt")

        installation.fresh()
        run_measured(import_command, console)
        counts = installation.write_plan(console, plan)
        print(f"{backend}, {profile}, {records} records, {len(clients)} clients: "
              f"{counts['bookings']} bookings stored, {counts['failures']} failed inserts "
              f"(each committed), {counts['log']} run log rows")
        floor_command, floor_env = installation.floor_command(plan)

        # A second build of the program to compare with, run in the same
        # alternation (DRALUN_BENCH_BASELINE=path of its dralun).
        baseline = os.environ.get("DRALUN_BENCH_BASELINE")
        commands = {"import": (import_command, None), "floor": (floor_command, floor_env)}
        if baseline:
            commands["baseline"] = ([baseline] + import_command[1:], None)
        times = {name: [] for name in commands}
        peaks = {name: [] for name in commands}
        for _ in range(samples):
            for name, (command, env) in commands.items():
                installation.fresh()
                if os.path.exists(parameter_file):
                    os.remove(parameter_file)
                wall, peak = run_measured(command, os.path.join(work, f"{name}.txt"), env)
                times[name].append(wall)
                peaks[name].append(peak)

        for name in commands:
            cpu = cpu_seconds[commands[name][0][0]][-samples:]
            print(f"  {name:9s}{describe(times[name])}  (CPU median {statistics.median(cpu):.2f} s)")
        ratio = statistics.median(times["import"]) / statistics.median(times["floor"])
        print(f"  ratio of medians: {ratio:.2f}")
        if baseline:
            ratio = statistics.median(times["baseline"]) / statistics.median(times["floor"])
            print(f"  baseline ratio of medians: {ratio:.2f}")
        # The constant part: the same import of the file's first 1,000 records.
        small = os.path.join(work, "small.dat")
        with open(os.path.join(work, "bookings.dat"), "rb") as f, open(small, "wb") as out:
            out.write(f.read(32 * 1000))
        for name in [n for n in commands if n != "floor"]:
            installation.fresh()
            command = commands[name][0]
            _, constant = run_measured(command[:2] + [small, parameter_file], console)
            peak = max(peaks[name])
            print(f"  {name} peak memory: {peak / 2**20:.1f} MiB; above the 1,000-record run's "
                  f"{constant / 2**20:.1f} MiB: {(peak - constant) / (records - 1000):.0f} bytes "
                  "per record")
        if backend == "postgresql":
            installation.fresh()
            sends, receives = round_trips(import_command, None, work)
            installation.fresh()
            floor_sends, _ = round_trips(floor_command, floor_env, work)
            print(f"  round trips per record (client sendto calls, strace -c): import "
                  f"{sends / records:.2f} ({receives / records:.2f} recvfrom), floor "
                  f"{floor_sends / records:.3f}")
            if baseline:
                installation.fresh()
                sends, receives = round_trips(commands["baseline"][0], None, work)
                print(f"  baseline round trips per record: {sends / records:.2f} "
                      f"({receives / records:.2f} recvfrom)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
