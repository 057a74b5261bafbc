"""Recording one exchange through CoverageMap.record, alone and from several threads, with openapi-core's
request and response validation of the same exchange as the peer.

The exchange: the pet store document (openapi-3.0/swagger-petstore), POST /api/v3/pet with a 1 KB JSON
pet as the request body and the same pet as the 200 response's body.

Printed, all from the same run:
  - microseconds per exchange on one thread (the best per-call CPU time of five blocks, beside its goal);
  - exchanges per second with 1, 2, 4 and 8 threads recording into one shared map, and with the same
    threads each recording into a map of its own, on all cores and with the threads pinned to two
    cores; the speed-up of each over one thread, and the shared map's throughput as a share of the
    separate maps' (for 8 threads the median of seven pairs of runs, beside its goal);
  - eight threads recording into one map, alone and while a ninth thread loops over the reading calls
    (statistics, gaps, every report) on the same map, on all cores and on two cores: the recording
    threads' time with the reader as a multiple of their time without it (median of three runs, beside
    its goal) and the reader's calls per second;
  - openapi-core's request + response validation of the same exchange, in microseconds timed the same way,
    and the ratio.
Each recording thread records its own request and response objects, read through its own local names, as
the threads of a test suite send their own requests: objects and closure cells shared by every thread
would have the threads wait on those objects' locks in the interpreter (a shared dict is iterated under
its lock, a closure cell is read under its lock), and each such wait hands the processor to whichever
thread does not wait, the reader among them, which is the interpreter's cost and not the map's.
openapi-core has no free-threaded wheel: it runs in a regular CPython given by --peers-python (a venv
with openapi-core installed, for example python3 -m venv /tmp/lumivore-peers && /tmp/lumivore-peers/bin/pip
install openapi-core), or in this interpreter when it can import it.

Usage: PYTHONPATH=build python bench/python/recording_threads.py [--peers-python PATH] [--per-thread N]
"""

import argparse
import contextlib
import itertools
import os
import subprocess
import sys
import threading
import time

from bench_harness import PET_BODY, PET_STORE, pet_exchange, record_goal_line, record_us

DOCUMENT = PET_STORE
BODY = PET_BODY
THREADS = 8
PEER_BLOCK = 50  # openapi-core's exchanges per timed block (some 4 ms each)
PEER_ROUNDS = 5
GOAL_SHARE = 0.8  # 8 threads on one map against 8 threads with a map each, all cores
GOAL_SHARE_TWO_CORES = 0.7  # the same pinned to two cores
GOAL_READER_SLOWDOWN = 1.5  # 8 recording threads with a looping reader against without, two cores
# Pairs of 8-thread runs behind the share's median: single pairs spread from about 0.7 to 0.9 on an idle
# machine, so that a median of three fell on either side of the goal from one run to the next.
SHARE_ROUNDS = 7

PEER = r'''
import json, sys, time
from openapi_core import OpenAPI
from openapi_core.testing import MockRequest, MockResponse
api = OpenAPI.from_file_path(sys.argv[1])
body = sys.argv[2].encode()
request = MockRequest("https://petstore3.swagger.io", "post", "/api/v3/pet", data=body, content_type="application/json")
response = MockResponse(body, status_code=200, content_type="application/json")
def once():
    api.validate_request(request)
    api.validate_response(request, response)
once()
best = float("inf")
for _ in range(int(sys.argv[4])):
    start = time.process_time()
    for _ in range(int(sys.argv[3])):
        once()
    best = min(best, (time.process_time() - start) / int(sys.argv[3]))
print(best * 1e6)
'''


def new_map(m):
    return m.CoverageMap.from_path(DOCUMENT, buffering=False)


def timed_threads(work, threads, beside=None):
    """Seconds for `threads` threads running work(t) to end, started together; with beside(done) on one
    more thread meanwhile, which is to return once the event `done` is set (after the timing)."""
    barrier = threading.Barrier(threads + 1 + (1 if beside else 0))
    done = threading.Event()

    def started(call, argument):
        barrier.wait()
        call(argument)

    workers = [threading.Thread(target=started, args=(work, t)) for t in range(threads)]
    extra = [threading.Thread(target=started, args=(beside, done))] if beside else []
    for thread in workers + extra:
        thread.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    elapsed = time.perf_counter() - start
    done.set()
    for thread in extra:
        thread.join()
    return elapsed


def throughput(m, threads, shared, per_thread):
    """Exchanges per second with `threads` threads, into one map or one map each."""
    maps = [new_map(m)] * threads if shared else [new_map(m) for _ in range(threads)]

    def work(t):
        coverage, (request, response), count = maps[t], pet_exchange(), per_thread
        for _ in range(count):
            coverage.record(request, response, 1.0)

    elapsed = timed_threads(work, threads)
    expected = per_thread * (threads if shared else 1)
    assert maps[0].operation_report("POST", "/api/v3/pet")["hits"] == expected
    return threads * per_thread / elapsed


def reading_calls(coverage):
    """The reading calls a progress display or a report-writing fixture makes, one after another."""
    return [
        coverage.statistic,
        coverage.coverage_gaps,
        coverage.uncovered_keywords,
        coverage.generate_json_report,
        coverage.generate_markdown_report,
        lambda: coverage.generate_text_report(width=100),
        coverage.generate_html_report,
        coverage.operation_reports,
        lambda: coverage.check_thresholds(operations=50),
    ]


def recording_with_reader(m, per_thread, reader):
    """Seconds for 8 threads to record `per_thread` exchanges each into one map, and the calls per second
    of a thread looping over the reading calls meanwhile (when `reader`)."""
    coverage = new_map(m)
    calls = [0]

    def work(_):
        shared, (request, response), count = coverage, pet_exchange(), per_thread
        for _ in range(count):
            shared.record(request, response, 1.0)

    def read(done):
        for call in itertools.cycle(reading_calls(coverage)):
            if done.is_set():
                break
            call()
            calls[0] += 1

    elapsed = timed_threads(work, THREADS, read if reader else None)
    assert coverage.operation_report("POST", "/api/v3/pet")["hits"] == THREADS * per_thread
    return elapsed, calls[0] / elapsed


@contextlib.contextmanager
def pinned(cores):
    """Threads started inside run on `cores` (None: wherever they may)."""
    if cores is None:
        yield
        return
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cores)
    try:
        yield
    finally:
        os.sched_setaffinity(0, before)


def goal_text(met):
    return "met" if met else "MISSED"


def scaling(m, per_thread, where, goal):
    print(f"{where}:")
    print("  threads  one map (ex/s, x1)       a map each (ex/s, x1)    one map / maps each")
    base = None
    for threads in (1, 2, 4, 8):
        rounds = SHARE_ROUNDS if threads == THREADS else 1
        pairs = [(throughput(m, threads, True, per_thread), throughput(m, threads, False, per_thread))
                 for _ in range(rounds)]
        one, each = sorted(pairs, key=lambda pair: pair[0] / pair[1])[rounds // 2]
        base = base or one
        share = one / each
        note = f"   median of {rounds}; goal >= {goal:g}: {goal_text(share >= goal)}" if rounds > 1 else ""
        print(f"  {threads:7}  {one:10.0f} ({one / base:4.2f}x)   {each:10.0f} ({each / base:4.2f}x)   "
              f"{share:5.2f}{note}")


def with_reader(m, per_thread, where, goal):
    rounds = []
    for _ in range(3):  # interleaved, so a busy moment falls on both sides alike
        alone, _ = recording_with_reader(m, per_thread, False)
        shared, rate = recording_with_reader(m, per_thread, True)
        rounds.append((shared / alone, alone, shared, rate))
    ratio, alone, shared, rate = sorted(rounds)[1]
    line = (f"{where}: 8 threads x {per_thread} exchanges: {alone:.2f} s alone, {shared:.2f} s with a looping "
            f"reader ({ratio:.2f}x, median of 3), the reader {rate:.0f} calls/s")
    if goal is not None:
        line += f"; goal <= {goal:g}x: {goal_text(ratio <= goal)}"
    print(line)


def peer_us(peers_python):
    try:
        import openapi_core  # noqa: F401
        python = sys.executable
    except ImportError:
        python = peers_python
    if python is None:
        return None, "openapi-core not importable here; pass --peers-python"
    out = subprocess.run([python, "-c", PEER, DOCUMENT, BODY.decode(), str(PEER_BLOCK), str(PEER_ROUNDS)],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None, out.stderr.strip().splitlines()[-1] if out.stderr else "failed"
    version = subprocess.run([python, "-c", "import sys; print(sys.version.split()[0])"], capture_output=True,
                             text=True).stdout.strip()
    return float(out.stdout.strip()), f"CPython {version} ({python})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers-python", default=None)
    parser.add_argument("--per-thread", type=int, default=20000)
    args = parser.parse_args()

    import lumivore_plainfold as m

    print(f"exchange: POST /api/v3/pet, request and response bodies of {len(BODY)} bytes of JSON")
    ours = record_us(m)
    print(f"CoverageMap.record, one thread: {ours:.2f} us per exchange")
    print(record_goal_line(ours))

    two_cores = set(sorted(os.sched_getaffinity(0))[:2])
    scaling(m, args.per_thread, "all cores", GOAL_SHARE)
    with pinned(two_cores):
        scaling(m, args.per_thread, f"pinned to two cores {sorted(two_cores)}", GOAL_SHARE_TWO_CORES)
    reader_exchanges = max(1, args.per_thread // 4)
    with_reader(m, reader_exchanges, "all cores", None)
    with pinned(two_cores):
        with_reader(m, reader_exchanges, "two cores", GOAL_READER_SLOWDOWN)

    peer, where = peer_us(args.peers_python)
    if peer is None:
        print(f"openapi-core: not run ({where})")
    else:
        print(f"openapi-core request + response validation: {peer:.1f} us per exchange on {where}")
        print(f"ratio openapi-core / CoverageMap.record: {peer / ours:.1f}x")


if __name__ == "__main__":
    main()
