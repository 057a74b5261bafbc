"""Loading Stripe's document as a user meets it, beside the in-process C++ figure of the same load.

A user runs CoverageMap.from_path once in a fresh process: the heap is cold (every page is new to the
process), the file is read and parsed, and the models are built. Printed, all from the same run:
  - from_path in a fresh process (three processes, best of three): wall and CPU seconds of the call, the
    process's max RSS at the end and how much of it the call added;
  - the C++ load benchmark's figures for the same document (bench_load_bench: the load from a parsed
    document, warm, in one process, best of three; reading the bytes into a document beside it);
each beside the goal: Stripe loaded in <= 0.8 s with <= 350 MB.

Usage: PYTHONPATH=build python bench/python/stripe_load.py [--binary PATH]
"""

import argparse
import json
import os
import subprocess
import sys

from bench_harness import ROOT, find_program

DOCUMENT = os.path.join(ROOT, "..", "shared", "corpora", "openapi", "openapi-3.0", "stripe", "spec3.json")
GOAL_SECONDS = 0.8
GOAL_MB = 350
PROCESSES = 3

CHILD = r"""
import json, resource, sys, time
import lumivore_plainfold
def max_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
before = max_rss_mb()
wall, cpu = time.perf_counter(), time.process_time()
coverage = lumivore_plainfold.CoverageMap.from_path(sys.argv[1])
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
print(json.dumps({"wall": wall, "cpu": cpu, "max_rss_mb": max_rss_mb(), "added_mb": max_rss_mb() - before}))
"""


def fresh_process_loads():
    """One dict per process: from_path's wall and CPU seconds, the max RSS and what the call added."""
    runs = []
    for _ in range(PROCESSES):
        out = subprocess.run([sys.executable, "-c", CHILD, DOCUMENT], check=True, capture_output=True, text=True,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        runs.append(json.loads(out.stdout.strip().splitlines()[-1]))
    return runs


def in_process_goal_line(binary):
    """The load benchmark's goal line for Stripe (it runs no timed benchmark, only its goal figures)."""
    out = subprocess.run([binary, "--benchmark_filter=^$"], check=True, capture_output=True, text=True).stdout
    return next((line for line in out.splitlines() if line.startswith("goal: stripe")), "(no goal line)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    args = parser.parse_args()
    binary = args.binary or find_program("bench_load_bench*")

    runs = fresh_process_loads()
    best = min(runs, key=lambda run: run["wall"])
    rss = min(run["max_rss_mb"] for run in runs)
    print(f"from_path in a fresh process ({PROCESSES} processes): wall "
          + ", ".join(f"{run['wall']:.3f}" for run in runs)
          + f" s; best {best['wall']:.3f} s (CPU {best['cpu']:.3f} s), max RSS {rss:.0f} MB "
          f"({best['added_mb']:.0f} MB added by the call)")
    print(f"goal: Stripe from_path <= {GOAL_SECONDS} s: {best['wall']:.3f} s, "
          f"{'met' if best['wall'] <= GOAL_SECONDS else 'MISSED'}; <= {GOAL_MB} MB: {rss:.0f} MB, "
          f"{'met' if rss <= GOAL_MB else 'MISSED'}")
    if binary is None:
        print("in process (C++): bench_load_bench not found; build it first")
    else:
        print("in process (C++, warm, from a parsed document): " + in_process_goal_line(binary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
