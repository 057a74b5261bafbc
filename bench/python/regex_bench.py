"""Pattern matching: our PCRE2 adapter against Python's re, in the same run.

Both sides search the same inputs (see bench/cpp/regex_bench.cpp): the pattern
"^[a-z0-9_-]{3,16}$", compiled once, against ten short strings (five match, five do not) cycled to
a million searches. Python calls the bound method pattern.search directly, so only the matching
itself and the call are timed on either side.

Usage: python3 bench/python/regex_bench.py [--binary PATH]
The binary is the Google Benchmark program built from bench/cpp/regex_bench.cpp; without --binary it
is looked for under build*/ in the repository.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import time

COUNT = 1_000_000
PATTERN = "^[a-z0-9_-]{3,16}$"
SAMPLES = [
    ("user_01", True), ("john-doe", True), ("ab", False), ("this_is_way_too_long_for_it", False),
    ("Alice", False), ("x9_y8_z7", True), ("hello world", False), ("\u00e9milie", False),
    ("a_b-c", True), ("1234567890123456", True),
]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find_binary():
    for pattern in ["build*/bench/**/bench_regex_bench*", "build*/**/bench_regex_bench*"]:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True)):
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return None


def run_cpp(binary):
    """Nanoseconds per search, the best of three repetitions of the benchmark's own JSON report."""
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=3"],
                         check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    times = [b["real_time"] * scale[b["time_unit"]] / COUNT
             for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(times)


def run_python():
    regex = re.compile(PATTERN)
    for text, expected in SAMPLES:
        assert (regex.search(text) is not None) == expected, text
    inputs = [SAMPLES[i % len(SAMPLES)][0] for i in range(COUNT)]
    search = regex.search
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        for text in inputs:
            search(text)
        best = min(best, time.perf_counter() - start)
    return best * 1e9 / COUNT


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/regex_bench.cpp")
    args = parser.parse_args()
    binary = args.binary or find_binary()
    if binary is None:
        sys.exit("regex_bench: benchmark binary not found; build bench/cpp/regex_bench.cpp or pass --binary")

    cpp_ns = run_cpp(binary)
    py_ns = run_python()
    print(f"{'pattern ' + PATTERN:<32}{'C++ ns/search':>15}{'re ns/search':>15}{'ratio':>9}")
    print(f"{'10 short strings, 1,000,000':<32}{cpp_ns:>15.1f}{py_ns:>15.1f}{py_ns / cpp_ns:>8.1f}x")


if __name__ == "__main__":
    main()
