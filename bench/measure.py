#!/usr/bin/env python3
"""Runs a command with its standard output going to a file and reports its
wall time and peak resident memory; exits with the command's exit code.

Usage: measure.py OUTPUT_FILE COMMAND [ARGUMENT...]
"""
import resource
import subprocess
import sys
import time

output_path, command = sys.argv[1], sys.argv[2:]
with open(output_path, "wb") as output:
    start = time.monotonic()
    status = subprocess.call(command, stdout=output)
    wall = time.monotonic() - start
peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"exit code: {status}, wall time: {wall:.2f} s, peak memory: {peak_kib / 1024:.1f} MiB")
sys.exit(status)
