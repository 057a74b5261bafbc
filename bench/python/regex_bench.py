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
import re
import sys

from bench_harness import best_ns_per_input, find_program, report_rows, row_ms

COUNT = 1_000_000
PATTERN = "^[a-z0-9_-]{3,16}$"
SAMPLES = [
    ("user_01", True), ("john-doe", True), ("ab", False), ("this_is_way_too_long_for_it", False),
    ("Alice", False), ("x9_y8_z7", True), ("hello world", False), ("\u00e9milie", False),
    ("a_b-c", True), ("1234567890123456", True),
]


def run_cpp(binary):
    """Nanoseconds per search, the best of three repetitions of the benchmark's own JSON report."""
    return min(row_ms(b) * 1e6 / COUNT for b in report_rows(binary, 3) if b.get("run_type") == "iteration")


def run_python():
    regex = re.compile(PATTERN)
    for text, expected in SAMPLES:
        assert (regex.search(text) is not None) == expected, text
    inputs = [SAMPLES[i % len(SAMPLES)][0] for i in range(COUNT)]
    return best_ns_per_input(regex.search, inputs, 3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/regex_bench.cpp")
    args = parser.parse_args()
    binary = args.binary or find_program("bench_regex_bench*")
    if binary is None:
        sys.exit("regex_bench: benchmark binary not found; build bench/cpp/regex_bench.cpp or pass --binary")

    cpp_ns = run_cpp(binary)
    py_ns = run_python()
    print(f"{'pattern ' + PATTERN:<32}{'C++ ns/search':>15}{'re ns/search':>15}{'ratio':>9}")
    print(f"{'10 short strings, 1,000,000':<32}{cpp_ns:>15.1f}{py_ns:>15.1f}{py_ns / cpp_ns:>8.1f}x")


if __name__ == "__main__":
    main()
