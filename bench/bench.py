#!/usr/bin/env python3
"""Import against its floors, on one generated installation.

Usage: bench.py BACKEND [--rtt MS] [PROFILE [RECORDS [CLIENTS [SAMPLES]]]]

BACKEND sqlite, postgresql or odbc (the latter two under
scripts/with-postgres.sh; odbc runs the PostgreSQL backend and the same
server through PostgreSQL's ODBC driver side by side). PROFILE one of
make_installation.PROFILES (default realistic), RECORDS default 100000,
CLIENTS default 12 (300 for many-clients), SAMPLES default 3. --rtt MS (the
server backends): the programs reach the server over TCP through
dralun-delay-proxy, which delays each direction by MS/2 milliseconds.
Builds the Release binaries in build/ first; DRALUN_BENCH_BUILD=DIR runs
those of DIR as they are.

Runs the import once to learn the rows it ends with and writes them as the
floors' plan (floor_plan.py); then runs the import, the floor (the same rows
at the same commit points) and the physical floor (the same rows at once)
alternately, SAMPLES times each, every run on a fresh copy of the same
installation (copied or re-created outside the timing). Prints min/median/
max wall time of each, the ratios of the medians, the import's peak memory
per record and, on a server, the client's round trips per record.
"""
import argparse
import itertools
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("DRALUN_BENCH_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, os.path.join(ROOT, "bench"))
import make_installation  # noqa: E402


def build_release():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DDRALUN_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j2", "--target", "dralun", "dralun-ini",
                    "dralun-floor", "dralun-delay-proxy"], check=True, stdout=subprocess.DEVNULL)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="bench.py")
    parser.add_argument("backend", choices=("sqlite", "postgresql", "odbc"))
    parser.add_argument("--rtt", type=float, metavar="MS",
                        help="round trip added by a delay proxy (server backends)")
    parser.add_argument("profile", nargs="?", default="realistic",
                        choices=make_installation.PROFILES)
    parser.add_argument("records", nargs="?", type=int, default=100000)
    parser.add_argument("clients", nargs="?", type=int)
    parser.add_argument("samples", nargs="?", type=int, default=3)
    arguments = parser.parse_intermixed_args(argv)
    if arguments.rtt is not None and arguments.backend == "sqlite":
        parser.error("--rtt needs a server backend (postgresql, odbc)")
    if arguments.rtt is not None and not 0 <= arguments.rtt <= 1000:
        parser.error("--rtt takes 0 to 1000 milliseconds")
    if arguments.clients is None:
        arguments.clients = make_installation.default_clients(arguments.profile)
    # The memory figure subtracts a run of the first 1,000 records.
    if arguments.records <= 1000 or arguments.clients < 1 or arguments.samples < 1:
        parser.error("RECORDS above 1000, CLIENTS and SAMPLES at least 1")
    return arguments


class Run:
    """Wall seconds, CPU seconds and peak resident bytes of one command."""

    def __init__(self, command, output_path, env=None):
        with open(output_path, "wb") as output:
            start = time.monotonic()
            process = subprocess.Popen(command, stdout=output, env=env)
            _, status, usage = os.wait4(process.pid, 0)
            self.wall = time.monotonic() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"{command[0]} exited with {code} (output in {output_path})")
        self.cpu = usage.ru_utime + usage.ru_stime
        self.peak = usage.ru_maxrss * 1024


def write_plan(backend, where, work, console, plan, skip):
    """In a process of its own: a child's peak memory counts what its parent
    held when it was forked, and the plan is large."""
    result = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "floor_plan.py"), backend,
                             where, os.path.join(work, "clients.txt"), console, plan,
                             json.dumps(skip)], check=True, stdout=subprocess.PIPE)
    return json.loads(result.stdout)


def set_setting(ini, key, value, secret=False):
    command = [os.path.join(BUILD, "dralun-ini"), "set", ini, key]
    if secret:
        subprocess.run(command, input=value.encode(), check=True, stdout=subprocess.DEVNULL)
    else:
        subprocess.run(command + [value], check=True, stdout=subprocess.DEVNULL)


def write_settings(ini, net8, login, password):
    set_setting(ini, "NET8", net8)
    set_setting(ini, "SCHEMA", "ZIRODORO")
    set_setting(ini, "LOGIN", login, secret=True)
    set_setting(ini, "PASS", password, secret=True)


# all-failing: the run that stored the bookings is forgotten, so that the
# timed runs are first imports of the file (a rerun would take each stored
# booking as its own and report none).
FORGET_IMPORTS = "DELETE FROM DRALUN_IMPORT"


def floor_command(kind, backend, where, plan):
    physical = ["--physical"] if kind == "physical" else []
    return [os.path.join(BUILD, "dralun-floor")] + physical + [backend, where, plan]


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
        with open(os.path.join(ROOT, "sql", "sqlite", script), "rb") as f:
            text = f.read()
        with open(os.path.join(self.work, data), "rb") as f:
            text += b"\n" + f.read()
        subprocess.run(["sqlite3", os.path.join(self.pristine, f"{name}.db")], input=text,
                       check=True, stdout=subprocess.DEVNULL)

    def net8(self):
        return f"sqlite:{self.live}"

    def credentials(self):
        return "bench", "bench"

    def fresh(self):
        shutil.rmtree(self.live, ignore_errors=True)
        shutil.copytree(self.pristine, self.live)

    def forget_imports(self):
        subprocess.run(["sqlite3", os.path.join(self.live, "ZIRODORO.db")],
                       input=FORGET_IMPORTS.encode(), check=True, stdout=subprocess.DEVNULL)

    def keep_live(self):
        """What the last run left becomes the installation every run starts from."""
        shutil.rmtree(self.pristine)
        shutil.copytree(self.live, self.pristine)

    def floor_command(self, kind, plan):
        return floor_command(kind, "sqlite", self.live, plan), None

    def write_plan(self, console, plan, skip):
        return write_plan("sqlite", self.live, self.work, console, plan, skip)

    def drop(self):
        pass


class PostgresInstallation:
    """Databases of this invocation's own (named by its process id) on the
    server scripts/with-postgres.sh gives; the programs reach it over its
    socket, or over TCP through a delay proxy (reach_through)."""

    def __init__(self, work, clients):
        self.work, self.clients = work, clients
        uri = os.environ["DRALUN_TEST_PG_URI"]
        self.login = os.environ["DRALUN_TEST_PG_LOGIN"]
        self.password = os.environ["DRALUN_TEST_PG_PASSWORD"]
        parameters = dict(p.split("=", 1) for p in uri.split("?", 1)[1].split("&"))
        self.socket = parameters["host"]
        self.port = parameters.get("port", "5432")
        self.host, self.host_port = self.socket, self.port
        self.database = f"dralun_bench_{os.getpid()}"
        self.pristine = self.database + "_pristine"
        self.admin = f"postgresql:///postgres?host={self.socket}&port={self.port}&user=postgres"
        self.live_admin = (f"postgresql:///{self.database}?host={self.socket}&port={self.port}"
                           "&user=postgres")
        self._psql(self.admin, f"DROP DATABASE IF EXISTS {self.pristine}")
        self._psql(self.admin, f"CREATE DATABASE {self.pristine} OWNER \"{self.login}\" "
                   "ENCODING 'UTF8'")
        # All schemas in one psql: hundreds of clients would otherwise
        # start hundreds of them.
        text = self._schema("zirodoro", "zirodoro.sql", "zirodoro-data.sql")
        for name in clients:
            text += self._schema(name.lower(), "client.sql", f"client-{name}-data.sql")
        self._psql(self.admin.replace("/postgres?", f"/{self.pristine}?"), None,
                   stdin=text.encode())
        # An installation's tables have their statistics (autovacuum gathers
        # them within a minute of a load). Without them the server plans the
        # badge queries as for empty tables, and a run's time would depend on
        # when autovacuum happened to come by. The copies keep them.
        self._psql(self.admin.replace("/postgres?", f"/{self.pristine}?"), "ANALYZE")

    def _psql(self, uri, sql, stdin=None):
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", uri] +
                       ([] if sql is None else ["-c", sql]),
                       input=stdin, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, PGOPTIONS="-c client_min_messages=warning"))

    def _schema(self, schema, script, data):
        text = f'SET ROLE "{self.login}"; CREATE SCHEMA {schema}; SET search_path TO {schema};\n'
        with open(os.path.join(ROOT, "sql", "postgresql", script)) as f:
            text += f.read()
        with open(os.path.join(self.work, data)) as f:
            text += f.read()
        return text + "\nRESET ROLE;\n"

    def upstream(self):
        """The server's socket, for a proxy in front of it."""
        return os.path.join(self.socket, f".s.PGSQL.{self.port}")

    def reach_through(self, port):
        self.host, self.host_port = "127.0.0.1", str(port)

    def net8(self, direct=False):
        if direct or self.host == self.socket:
            return f"postgresql:///{self.database}?host={self.socket}&port={self.port}"
        return f"postgresql://{self.host}:{self.host_port}/{self.database}"

    def credentials(self):
        return self.login, self.password

    def fresh(self):
        self._psql(self.admin, f"DROP DATABASE IF EXISTS {self.database}")
        self._psql(self.admin, f"CREATE DATABASE {self.database} TEMPLATE {self.pristine} "
                   f"OWNER \"{self.login}\"")

    def forget_imports(self):
        self._psql(self.live_admin,
                   FORGET_IMPORTS.replace("DRALUN_IMPORT", "zirodoro.DRALUN_IMPORT"))

    def keep_live(self):
        self._psql(self.admin, f"DROP DATABASE {self.pristine}")
        self._psql(self.admin, f"CREATE DATABASE {self.pristine} TEMPLATE {self.database} "
                   f"OWNER \"{self.login}\"")

    def floor_command(self, kind, plan):
        env = dict(os.environ, PGPASSWORD=self.password)
        conninfo = (f"host={self.host} port={self.host_port} dbname={self.database} "
                    f"user={self.login}")
        return floor_command(kind, "postgresql", conninfo, plan), env

    def write_plan(self, console, plan, skip):
        return write_plan("postgresql", self.live_admin, self.work, console, plan, skip)

    def drop(self):
        for database in (self.database, self.pristine):
            self._psql(self.admin, f"DROP DATABASE IF EXISTS {database}")


def odbc_driver():
    """PostgreSQL's ODBC driver (Debian's odbc-postgresql), or the one
    DRALUN_BENCH_ODBC_DRIVER names."""
    named = os.environ.get("DRALUN_BENCH_ODBC_DRIVER")
    if named:
        return named
    for directory in ("/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                      "/usr/lib64", "/usr/lib/odbc", "/usr/local/lib"):
        path = os.path.join(directory, "psqlodbcw.so")
        if os.path.exists(path):
            return path
    sys.exit("no psqlodbcw.so (Debian package odbc-postgresql); set DRALUN_BENCH_ODBC_DRIVER")


def register_data_source(work, installation):
    """A data source of the bench's own, in ODBC files of its work
    directory (never /etc); the programs started later inherit them."""
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write(f"[dralun bench driver]\nDriver={odbc_driver()}\n")
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        f.write(f"[dralunbench]\nDriver=dralun bench driver\nServername={installation.host}\n"
                f"Port={installation.host_port}\nDatabase={installation.database}\n")
        # Driver options of the data source, as an installation may set
        # them: DRALUN_BENCH_ODBC_OPTIONS="Key=Value;Key=Value".
        for option in os.environ.get("DRALUN_BENCH_ODBC_OPTIONS", "").split(";"):
            if option.strip():
                f.write(option.strip() + "\n")
    os.environ["ODBCSYSINI"] = work
    os.environ["ODBCINI"] = os.path.join(work, "odbc.ini")
    return "odbc:DSN=dralunbench"


class DelayProxy:
    """dralun-delay-proxy in front of the server; it ends when its standard
    input does, so with this process at the latest."""

    def __init__(self, rtt, upstream):
        self.process = subprocess.Popen(
            [os.path.join(BUILD, "dralun-delay-proxy"), repr(rtt / 2), upstream],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            sys.exit("dralun-delay-proxy did not start")
        self.port = int(line)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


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


def program_commands(arguments, work, installation):
    """The program's runs of this bench, by name: (command, env)."""
    login, password = installation.credentials()
    files = [os.path.join(work, "bookings.dat"), os.path.join(work, "plq.txt")]
    dralun = os.path.join(BUILD, "dralun")
    native = os.path.join(work, "settings.ini")
    write_settings(native, installation.net8(), login, password)
    names = {"sqlite": "import", "postgresql": "import", "odbc": "native"}
    commands = {names[arguments.backend]: [dralun, native] + files}
    if arguments.rtt is not None:
        # The same program over the server's socket: what the proxy costs.
        direct = os.path.join(work, "settings-direct.ini")
        write_settings(direct, installation.net8(direct=True), login, password)
        commands["direct"] = [dralun, direct] + files
    last = native
    if arguments.backend == "odbc":
        last = os.path.join(work, "settings-odbc.ini")
        write_settings(last, register_data_source(work, installation), login, password)
        commands["odbc"] = [dralun, last] + files
    # A second build of the program to compare with, run in the same
    # alternation (DRALUN_BENCH_BASELINE=path of its dralun).
    baseline = os.environ.get("DRALUN_BENCH_BASELINE")
    if baseline:
        commands["baseline"] = [baseline, last] + files
    return commands


def run_fresh(installation, command, output, env=None):
    installation.fresh()
    if os.path.exists(command[3]):
        os.remove(command[3])  # the parameter file
    return Run(command, output, env)


def learn_plan(arguments, work, installation, first):
    """Runs the import once and writes the floors' plan from what it left.
    all-failing: a first run stores the bookings, the installation keeps
    them (without the record of that import), and the run the plan comes
    from finds every one stored."""
    console = os.path.join(work, "console.txt")
    plan = os.path.join(work, "plan.txt")
    run_fresh(installation, first, console)
    stored = {}
    if arguments.profile == "all-failing":
        stored = installation.write_plan(console, plan, {})["rows"]
        installation.forget_imports()
        installation.keep_live()
        run_fresh(installation, first, console)
    counts = installation.write_plan(console, plan, stored)
    print(f"{arguments.backend}, {arguments.profile}, {arguments.records} records, "
          f"{len(installation.clients)} clients"
          f"{'' if arguments.rtt is None else f', {arguments.rtt:g} ms round trip'}: "
          f"{counts['bookings']} bookings stored, {counts['failures']} failed inserts "
          f"(each committed), {counts['log']} run log rows", flush=True)
    return plan


def median(runs, name):
    return statistics.median(run.wall for run in runs[name])


def report(arguments, work, installation, programs, commands, runs):
    for name in commands:
        cpu = statistics.median(run.cpu for run in runs[name])
        print(f"  {name:9s}{describe([run.wall for run in runs[name]])}  (CPU median {cpu:.2f} s)")
    first = next(iter(programs))
    measured = [name for name in programs if name != "direct"]
    for name in measured:
        print(f"  {name}: {median(runs, name) / median(runs, 'floor'):.2f} x the floor, "
              f"{median(runs, name) / median(runs, 'physical'):.2f} x the physical floor "
              "(ratios of medians)")
    if arguments.backend == "odbc":
        print(f"  odbc: {median(runs, 'odbc') / median(runs, 'native'):.2f} x native")
    if "direct" in programs:
        print(f"  {first} through the proxy: {median(runs, first) / median(runs, 'direct'):.2f} x "
              "direct over the socket")
    # The constant part: the same import of the file's first 1,000 records.
    small = os.path.join(work, "small.dat")
    with open(os.path.join(work, "bookings.dat"), "rb") as f, open(small, "wb") as out:
        out.writelines(itertools.islice(f, 1000))  # lines of 33 bytes with CR LF
    for name in measured:
        command = programs[name]
        constant = run_fresh(installation, command[:2] + [small, command[3]],
                             os.path.join(work, "console.txt")).peak
        peak = max(run.peak for run in runs[name])
        print(f"  {name} peak memory: {peak / 2**20:.1f} MiB; above the 1,000-record run's "
              f"{constant / 2**20:.1f} MiB: {(peak - constant) / (arguments.records - 1000):.0f} "
              "bytes per record")
    if arguments.backend == "sqlite":
        return {}
    per_record = {}
    figures = []
    for name, (command, env) in commands.items():
        if name == "direct":
            continue
        installation.fresh()
        if name in programs and os.path.exists(command[3]):
            os.remove(command[3])
        sends, receives = round_trips(command, env, work)
        per_record[name] = sends / arguments.records
        figures.append(f"{name} {per_record[name]:.3f}" + (
            f" ({receives / arguments.records:.2f} recvfrom)" if name in programs else ""))
    print("  round trips per record (client sendto calls, strace -c): " + ", ".join(figures))
    return per_record


def main():
    arguments = parse_arguments(sys.argv[1:])
    if not os.environ.get("DRALUN_BENCH_BUILD"):
        build_release()
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="dralun-bench.")
    installation, proxy = None, None
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_installation.py"), work,
                        str(arguments.records), str(arguments.clients), arguments.profile],
                       check=True)
        with open(os.path.join(work, "clients.txt")) as f:
            clients = f.read().split()
        installation = (SqliteInstallation if arguments.backend == "sqlite" else
                        PostgresInstallation)(work, clients)
        if arguments.rtt is not None:
            proxy = DelayProxy(arguments.rtt, installation.upstream())
            installation.reach_through(proxy.port)
        programs = program_commands(arguments, work, installation)
        plan = learn_plan(arguments, work, installation, next(iter(programs.values())))
        commands = {name: (command, None) for name, command in programs.items()}
        for kind in ("floor", "physical"):
            commands[kind] = installation.floor_command(kind, plan)
        runs = {name: [] for name in commands}
        for _ in range(arguments.samples):
            for name, (command, env) in commands.items():
                if name in programs:
                    runs[name].append(run_fresh(installation, command,
                                                os.path.join(work, f"{name}.txt")))
                else:
                    installation.fresh()
                    runs[name].append(Run(command, os.path.join(work, f"{name}.txt"), env))
        trips = report(arguments, work, installation, programs, commands, runs)
        print(f"  the bench took {time.monotonic() - started:.0f} s")
        if arguments.backend == "odbc":
            print(f"odbc/native {median(runs, 'odbc') / median(runs, 'native'):.2f}, "
                  f"odbc/floor {median(runs, 'odbc') / median(runs, 'floor'):.2f}, "
                  f"odbc round trips per record {trips['odbc']:.3f}")
    finally:
        if proxy is not None:
            proxy.close()
        if installation is not None:
            installation.drop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
