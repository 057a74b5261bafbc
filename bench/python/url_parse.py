"""URL parsing: our C++ parser against Python's urllib.parse.urlsplit, in the same run.

Both sides parse the same inputs (see bench/cpp/url_parse.cpp):
  same      "http://testserver/api/v1/pets/123?limit=10", a million times
  distinct  "http://testserver/api/v1/pets/<i>?limit=10" for i = 0 .. 999999

urlsplit keeps an lru_cache of its last 128 inputs, so on "same" Python only looks its cache up;
the row "same, cache bypassed" calls the undecorated function (urlsplit.__wrapped__) to show what
the parsing itself costs. urlsplit only splits the text; our parser also validates, normalises and
serialises, so the comparison flatters Python.

Usage: python3 bench/python/url_parse.py [--binary PATH]
The binary is the Google Benchmark program built from bench/cpp/url_parse.cpp; without --binary it
is looked for under build*/ in the repository.
"""

import argparse
import glob
import json
import os
import subprocess
import sys
import time
import urllib.parse

COUNT = 1_000_000
TYPICAL = "http://testserver/api/v1/pets/123?limit=10"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find_binary():
    patterns = ["build*/bench/**/*url_parse*", "build*/**/bench_url_parse*", "build*/**/url_parse"]
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True)):
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return None


def run_cpp(binary):
    """Nanoseconds per parse for each input set, from the benchmark's own JSON report."""
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    result = {}
    for bench in json.loads(out)["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"].removeprefix("BM_url_parse_")
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[bench["time_unit"]]
        result[name] = bench["real_time"] * scale / COUNT
    return result


def best_of(runs, fn, inputs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        for text in inputs:
            fn(text)
        best = min(best, time.perf_counter() - start)
    return best * 1e9 / len(inputs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/url_parse.cpp")
    args = parser.parse_args()
    binary = args.binary or find_binary()
    if binary is None:
        sys.exit("url_parse: benchmark binary not found; build bench/cpp/url_parse.cpp or pass --binary")

    same = [TYPICAL] * COUNT
    distinct = [f"http://testserver/api/v1/pets/{i}?limit=10" for i in range(COUNT)]
    assert urllib.parse.urlsplit(TYPICAL).path == "/api/v1/pets/123"

    cpp = run_cpp(binary)
    python = {
        "same": best_of(3, urllib.parse.urlsplit, same),
        "distinct": best_of(3, urllib.parse.urlsplit, distinct),
        "same, cache bypassed": best_of(3, urllib.parse.urlsplit.__wrapped__, same),
    }
    cpp_for = {"same": cpp["same"], "distinct": cpp["distinct"], "same, cache bypassed": cpp["same"]}

    print(f"{'inputs (1,000,000 parses)':<28}{'C++ ns/parse':>14}{'urlsplit ns/parse':>20}{'ratio':>9}")
    for name, py_ns in python.items():
        print(f"{name:<28}{cpp_for[name]:>14.1f}{py_ns:>20.1f}{py_ns / cpp_for[name]:>8.1f}x")


if __name__ == "__main__":
    main()
