"""What the same-run benchmark scripts share: finding and running the C++ benchmark program (Google
Benchmark, JSON report), timing the Python peer, and the pet store exchange the recording benchmarks send
(with the one timing of CoverageMap.record that they both print against its goal).

The scripts are run by path (python3 bench/python/<name>.py), so this folder is on sys.path and they
import this module by its plain name.
"""

import glob
import json
import os
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The recording benchmarks' exchange: POST /api/v3/pet of this document with PET_BODY both ways.
PET_STORE = os.path.join(ROOT, "..", "shared", "corpora", "openapi", "openapi-3.0", "swagger-petstore", "openapi.yaml")


def pet_body():
    """A pet of about 1 KB that the document's Pet schema accepts."""
    pet = {
        "id": 10,
        "name": "doggie",
        "category": {"id": 1, "name": "Dogs"},
        "photoUrls": [f"https://example.com/photos/dog-{i:03}.jpg" for i in range(20)],
        "tags": [{"id": i, "name": f"tag-{i}"} for i in range(12)],
        "status": "available",
    }
    return json.dumps(pet).encode()


PET_BODY = pet_body()
PET_URL = "https://petstore3.swagger.io/api/v3/pet"
JSON_HEADERS = {"Content-Type": "application/json"}
GOAL_RECORD_US = 8.0  # one exchange through CoverageMap.record


class PlainObject:
    """An exchange's request or response as the plainest Python object: attributes in its __dict__."""

    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def pet_exchange():
    """(request, response) of the pet exchange as plain objects: the attributes already bytes, a dict and
    numbers, so that recording them reads as little as there is to read."""
    request = PlainObject(method="POST", url=PET_URL, headers=dict(JSON_HEADERS), body=PET_BODY)
    response = PlainObject(status_code=200, elapsed=0.01, body=PET_BODY, headers=dict(JSON_HEADERS))
    return request, response


def record_us(m, calls=2000, rounds=5):
    """Microseconds of one pet exchange through CoverageMap.record on one thread, into a map of its own:
    the best per-call CPU time of `rounds` blocks of `calls` (CPU time, so that waits for a core on a busy
    machine stay out; the best, as what a busy machine adds only ever comes on top)."""
    coverage = m.CoverageMap.from_path(PET_STORE, buffering=False)
    request, response = pet_exchange()
    coverage.record(request, response, 1.0)
    assert coverage.operation_report("POST", "/api/v3/pet")["hits"] == 1, "the exchange must reach POST /pet"
    best = float("inf")
    for _ in range(rounds):
        start = time.process_time()
        for _ in range(calls):
            coverage.record(request, response, 1.0)
        best = min(best, (time.process_time() - start) / calls * 1e6)
    return best


def record_goal_line(us):
    return f"goal: one exchange through CoverageMap.record <= {GOAL_RECORD_US:g} us: {us:.2f} us, " + (
        "met" if us <= GOAL_RECORD_US else "MISSED")

# A report time in `time_unit`, times this, is in milliseconds.
MILLISECONDS_PER_UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}


def find_program(name):
    """The first executable named `name` (a glob pattern) in a build*/ folder of the repository, those
    under bench/ first; None when there is none."""
    for pattern in [f"build*/bench/**/{name}", f"build*/**/{name}"]:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True)):
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return None


def report_rows(program, repetitions, *arguments, env=None):
    """The rows ("benchmarks") of the program's JSON report, every benchmark run `repetitions` times."""
    out = subprocess.run([program, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}", *arguments],
                         check=True, capture_output=True, text=True, env=env).stdout
    return json.loads(out)["benchmarks"]


def row_ms(row, clock="real_time"):
    """A row's `clock` ("real_time" or "cpu_time") in milliseconds."""
    return row[clock] * MILLISECONDS_PER_UNIT[row["time_unit"]]


def best_ms_by_name(rows, clock="real_time"):
    """Milliseconds per iteration of each benchmark (its run name): the best of its repetitions."""
    best = {}
    for row in rows:
        if row.get("run_type") != "iteration":
            continue
        best[row["run_name"]] = min(best.get(row["run_name"], float("inf")), row_ms(row, clock))
    return best


def best_ms(function, data, rounds=5, min_seconds=0.0, clock=time.perf_counter):
    """Best per-call time of function(data) in milliseconds, after one call to warm up: the best of
    `rounds` rounds, each repeating the call until min_seconds have passed (once with 0)."""
    function(data)  # warm up
    best = float("inf")
    for _ in range(rounds):
        count = 0
        start = clock()
        while True:
            function(data)
            count += 1
            elapsed = clock() - start
            if elapsed >= min_seconds:
                break
        best = min(best, elapsed / count)
    return best * 1e3


def best_ns_per_input(function, inputs, rounds):
    """Nanoseconds per call of function(text) over every text in `inputs`: the best of `rounds` passes."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for text in inputs:
            function(text)
        best = min(best, time.perf_counter() - start)
    return best * 1e9 / len(inputs)
