"""Recording one exchange through CoverageMap.record, alone and from several threads, with openapi-core's
request and response validation of the same exchange as the peer.

The exchange: the pet store document (openapi-3.0/swagger-petstore), POST /api/v3/pet with a 1 KB JSON
pet as the request body and the same pet as the 200 response's body.

Printed, all from the same run:
  - microseconds per exchange on one thread;
  - exchanges per second with 1, 2, 4 and 8 threads recording into one shared map, and with the same
    threads each recording into a map of its own; the speed-up of each over one thread, and the shared
    map's throughput as a share of the separate maps';
  - openapi-core's request + response validation of the same exchange, in microseconds, and the ratio.
openapi-core has no free-threaded wheel: it runs in a regular CPython given by --peers-python (a venv
with openapi-core installed, for example python3 -m venv /tmp/lumivore-peers && /tmp/lumivore-peers/bin/pip
install openapi-core), or in this interpreter when it can import it.

Usage: PYTHONPATH=build python bench/python/recording_threads.py [--peers-python PATH] [--seconds S]
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCUMENT = os.path.join(ROOT, "..", "shared", "corpora", "openapi", "openapi-3.0", "swagger-petstore", "openapi.yaml")
URL = "https://petstore3.swagger.io/api/v3/pet"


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


BODY = pet_body()
GOAL_US = 8.0  # one exchange through CoverageMap.record
GOAL_SHARE = 0.8  # 8 threads on one map against 8 threads with a map each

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
n = 0
start = time.perf_counter()
while time.perf_counter() - start < float(sys.argv[3]):
    once()
    n += 1
print((time.perf_counter() - start) / n * 1e6)
'''


class Obj:
    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def exchange():
    request = Obj(method="POST", url=URL, headers={"Content-Type": "application/json"}, body=BODY)
    response = Obj(status_code=200, elapsed=0.01, body=BODY, headers={"Content-Type": "application/json"})
    return request, response


def new_map(m):
    return m.CoverageMap.from_path(DOCUMENT, buffering=False)


def per_exchange_us(m, seconds):
    coverage = new_map(m)
    request, response = exchange()
    coverage.record(request, response, 1.0)
    assert coverage.operation_report("POST", "/api/v3/pet")["hits"] == 1, "the exchange must reach POST /pet"
    n = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        for _ in range(100):
            coverage.record(request, response, 1.0)
        n += 100
    return (time.perf_counter() - start) / n * 1e6


def throughput(m, threads, shared, per_thread):
    """Exchanges per second with `threads` threads, into one map or one map each."""
    maps = [new_map(m)] * threads if shared else [new_map(m) for _ in range(threads)]
    request, response = exchange()
    barrier = threading.Barrier(threads + 1)

    def work(coverage):
        barrier.wait()
        for _ in range(per_thread):
            coverage.record(request, response, 1.0)

    workers = [threading.Thread(target=work, args=(maps[t],)) for t in range(threads)]
    for worker in workers:
        worker.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    elapsed = time.perf_counter() - start
    expected = per_thread * (threads if shared else 1)
    assert maps[0].operation_report("POST", "/api/v3/pet")["hits"] == expected
    return threads * per_thread / elapsed


def peer_us(peers_python, seconds):
    try:
        import openapi_core  # noqa: F401
        python = sys.executable
    except ImportError:
        python = peers_python
    if python is None:
        return None, "openapi-core not importable here; pass --peers-python"
    out = subprocess.run([python, "-c", PEER, DOCUMENT, BODY.decode(), str(seconds)], capture_output=True, text=True)
    if out.returncode != 0:
        return None, out.stderr.strip().splitlines()[-1] if out.stderr else "failed"
    version = subprocess.run([python, "-c", "import sys; print(sys.version.split()[0])"], capture_output=True,
                             text=True).stdout.strip()
    return float(out.stdout.strip()), f"CPython {version} ({python})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers-python", default=None)
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--per-thread", type=int, default=20000)
    args = parser.parse_args()

    import lumivore_plainfold as m

    print(f"exchange: POST /api/v3/pet, request and response bodies of {len(BODY)} bytes of JSON")
    ours = per_exchange_us(m, args.seconds)
    print(f"CoverageMap.record, one thread: {ours:.2f} us per exchange")
    print(f"goal: <= {GOAL_US:g} us per exchange: {'met' if ours <= GOAL_US else 'MISSED'}")

    print("threads  one map (ex/s, x1)       a map each (ex/s, x1)    one map / maps each")
    base = None
    for threads in (1, 2, 4, 8):
        one = throughput(m, threads, True, args.per_thread)
        each = throughput(m, threads, False, args.per_thread)
        base = base or one
        print(f"{threads:7}  {one:10.0f} ({one / base:4.2f}x)   {each:10.0f} ({each / base:4.2f}x)   "
              f"{one / each:5.2f}")
        share = one / each
    print(f"goal: 8 threads into one map >= {GOAL_SHARE:g} of a map each: {'met' if share >= GOAL_SHARE else 'MISSED'}")

    peer, where = peer_us(args.peers_python, args.seconds)
    if peer is None:
        print(f"openapi-core: not run ({where})")
    else:
        print(f"openapi-core request + response validation: {peer:.1f} us per exchange on {where}")
        print(f"ratio openapi-core / CoverageMap.record: {peer / ours:.1f}x")


if __name__ == "__main__":
    main()
