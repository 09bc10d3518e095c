#!/usr/bin/env python3
"""The benchmark's command lines as bench/README.md gives them (bench/bench.py's
parsing, without a run) and the shapes its profiles promise
(bench/make_installation.py on small files)."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import bench  # noqa: E402
import make_installation  # noqa: E402


class CommandLines(unittest.TestCase):
    def test_forms_of_the_readme(self):
        # backend and arguments: rtt, profile, records, clients, samples
        cases = [
            (["sqlite"], (None, "realistic", 100000, 12, 3)),
            (["sqlite", "stress", "20000", "4", "5"], (None, "stress", 20000, 4, 5)),
            (["postgresql", "--rtt", "1"], (1.0, "realistic", 100000, 12, 3)),
            (["postgresql", "many-badges", "1000000", "--rtt", "0.5"],
             (0.5, "many-badges", 1000000, 12, 3)),
            (["odbc", "--rtt", "0", "all-failing", "5000", "2", "1"], (0.0, "all-failing", 5000, 2, 1)),
            (["odbc", "many-clients"], (None, "many-clients", 100000, 300, 3)),
            (["postgresql", "many-clients", "100000", "20"], (None, "many-clients", 100000, 20, 3)),
        ]
        for argv, expected in cases:
            with self.subTest(argv=argv):
                parsed = bench.parse_arguments(argv)
                self.assertEqual((parsed.rtt, parsed.profile, parsed.records, parsed.clients,
                                  parsed.samples), expected)

    def test_refused_forms(self):
        cases = [
            ["sqlite", "--rtt", "1"],           # no server to delay
            ["postgresql", "--rtt", "-1"],
            ["postgresql", "--rtt", "fast"],
            ["odbc", "everything"],             # no such profile
            ["postgresql", "realistic", "1000"],  # the memory figure needs more
            ["mysql"],
        ]
        for argv in cases:
            with self.subTest(argv=argv), self.assertRaises(SystemExit) as raised:
                with open(os.devnull, "w") as quiet:
                    saved, sys.stderr = sys.stderr, quiet
                    try:
                        bench.parse_arguments(argv)
                    finally:
                        sys.stderr = saved
            self.assertEqual(raised.exception.code, 2)

    def test_script_refuses_before_building(self):
        result = subprocess.run([os.path.join(ROOT, "bench", "run.sh"), "--rtt", "1"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--rtt needs a server backend", result.stderr)


class Profiles(unittest.TestCase):
    RECORDS = 5000

    def generate(self, profile, clients):
        directory = tempfile.mkdtemp(prefix="dralun-bench-test.")
        self.addCleanup(subprocess.run, ["rm", "-rf", directory])
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_installation.py"),
                        directory, str(self.RECORDS), str(clients), profile], check=True)
        with open(os.path.join(directory, "bookings.dat"), "rb") as f:
            records = f.read()
        with open(os.path.join(directory, "clients.txt")) as f:
            clients = f.read().split()
        return records, clients

    def test_many_badges_holds_a_badge_for_every_five_records(self):
        lines = self.generate("many-badges", 12)[0].split(b"\r\n")[:-1]
        badges = {line[12:25] for line in lines}
        badges.discard(b"9999999999999")  # the unknown badge
        self.assertEqual(len(lines), self.RECORDS)
        self.assertGreater(len(badges), 0.99 * self.RECORDS / 5)
        self.assertLessEqual(len(badges), self.RECORDS / 5)

    def test_many_clients_has_300_clients_by_default(self):
        self.assertEqual(make_installation.default_clients("many-clients"), 300)
        _, clients = self.generate("many-clients", 300)
        self.assertEqual(len(set(clients)), 300)

    def test_all_failing_imports_the_realistic_file(self):
        # every record fails because the bench stores the file's bookings first
        self.assertEqual(self.generate("all-failing", 3)[0], self.generate("realistic", 3)[0])


if __name__ == "__main__":
    unittest.main()
