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
import sys
import urllib.parse

from bench_harness import best_ns_per_input, find_program, report_rows, row_ms

COUNT = 1_000_000
TYPICAL = "http://testserver/api/v1/pets/123?limit=10"


def run_cpp(binary):
    """Nanoseconds per parse for each input set, from the benchmark's own JSON report."""
    result = {}
    for bench in report_rows(binary, 3, "--benchmark_report_aggregates_only=true"):
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"].removeprefix("BM_url_parse_")
        result[name] = row_ms(bench) * 1e6 / COUNT
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/url_parse.cpp")
    args = parser.parse_args()
    binary = args.binary or find_program("bench_url_parse*")
    if binary is None:
        sys.exit("url_parse: benchmark binary not found; build bench/cpp/url_parse.cpp or pass --binary")

    same = [TYPICAL] * COUNT
    distinct = [f"http://testserver/api/v1/pets/{i}?limit=10" for i in range(COUNT)]
    assert urllib.parse.urlsplit(TYPICAL).path == "/api/v1/pets/123"

    cpp = run_cpp(binary)
    python = {
        "same": best_ns_per_input(urllib.parse.urlsplit, same, 3),
        "distinct": best_ns_per_input(urllib.parse.urlsplit, distinct, 3),
        "same, cache bypassed": best_ns_per_input(urllib.parse.urlsplit.__wrapped__, same, 3),
    }
    cpp_for = {"same": cpp["same"], "distinct": cpp["distinct"], "same, cache bypassed": cpp["same"]}

    print(f"{'inputs (1,000,000 parses)':<28}{'C++ ns/parse':>14}{'urlsplit ns/parse':>20}{'ratio':>9}")
    for name, py_ns in python.items():
        print(f"{name:<28}{cpp_for[name]:>14.1f}{py_ns:>20.1f}{py_ns / cpp_for[name]:>8.1f}x")


if __name__ == "__main__":
    main()
