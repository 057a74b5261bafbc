"""What tracking adds to one call of each client: the same call untracked and tracked, side by side.

The call: POST /api/v3/pet of the pet store document (openapi-3.0/swagger-petstore) with a 1 KB JSON pet
as the request body and the same pet as the 200 response's body, through
  requests       a Session whose adapter answers in process (no socket)
  httpx          httpx.Client with a MockTransport
  httpx async    httpx.AsyncClient with a MockTransport (the calls awaited one after another)
  django         django.test.Client against a view that echoes the body
  flask          Flask's test client against a view that echoes the body
Each client is timed untracked and tracked (a client of its own for each) in pairs of short blocks, the
two blocks of a pair back to back (which one first alternates), in CPU time: a machine whose speed drifts
over seconds moves both blocks of a pair alike, so what tracking adds is the median over the pairs of
tracked minus untracked, and the two sides' figures are their medians.

Printed beside each: the microseconds tracking adds per call against the goal, and how they split:
"record" is CoverageMap.record of the same exchange given as plain objects (its attributes already
bytes, a dict and numbers: planning, tracing and counting, with the least reading there is), timed the
same paired way as tracking runs it: a tracked client's exchanges are recorded RECORD_BATCH at a time,
so here RECORD_BATCH untracked calls are followed by as many records. Run so, the records keep each
other's code and data in the caches and leave the client's alone for most of its calls; a record right
after each call costs two to four times what it costs in a loop of records alone (the last line).
"reading" is the rest, what tracking spends reading the library's own objects (attributes, headers,
bodies), keeping the exchange and in its hooks. "loads" is a peer to read these against: json.loads of
the two bodies right after each untracked call, the least that a recorder written in Python does with
these exchanges before it validates anything.

Two more rows. An untracked requests Session while the stand-ins that tracking puts into
requests.Session (for sessions holding a map's hook) are in place, against the same session without
them; the requests row itself is timed without them. And Flask's call when the test reads the response
body too: werkzeug makes the body only when someone reads it, so the flask row's untracked call skips
work that the other clients' calls do and that tracking has to do. A last line: one exchange through
CoverageMap.record against its own goal.

Usage: PYTHONPATH=build python bench/python/client_tracking.py [--pairs N] [--calls N]
"""

import argparse
import asyncio
import json
import statistics
import sys
import time

from bench_harness import JSON_HEADERS, PET_BODY, PET_STORE, pet_exchange, record_goal_line, record_us

DOCUMENT = PET_STORE
HOST = "https://petstore3.swagger.io"
PATH = "/api/v3/pet"
GOAL_ADDED_US = 15.0  # what tracking adds to one call of each client
RECORD_BATCH = 64  # a tracked client's exchanges recorded together

BODY = PET_BODY

# ------------------------------------------------------------------ the clients
# Each maker returns (call, close): call() sends the exchange once and returns the status code.


def requests_client(coverage):
    import requests
    from requests.adapters import BaseAdapter

    class EchoAdapter(BaseAdapter):
        def send(self, request, **kwargs):
            response = requests.Response()
            response.status_code = 200
            response.headers.update(JSON_HEADERS)
            response._content = BODY
            response.request = request
            response.url = request.url
            response.encoding = "utf-8"
            return response

        def close(self):
            pass

    session = requests.Session()
    session.mount(HOST, EchoAdapter())
    if coverage is not None:
        session = coverage.requests.track_session(session)
    return (lambda: session.post(HOST + PATH, data=BODY, headers=JSON_HEADERS).status_code), session.close


def httpx_client(coverage):
    import httpx

    client = httpx.Client(transport=httpx.MockTransport(lambda request: httpx.Response(
        200, content=BODY, headers=JSON_HEADERS)))
    if coverage is not None:
        client = coverage.httpx.track_client(client)
    return (lambda: client.post(HOST + PATH, content=BODY, headers=JSON_HEADERS).status_code), client.close


class AsyncCalls:
    """An AsyncClient driven from synchronous code: `calls(n)` awaits n posts one after another."""

    def __init__(self, coverage):
        import httpx

        async def answer(request):
            return httpx.Response(200, content=BODY, headers=JSON_HEADERS)

        self.loop = asyncio.new_event_loop()
        client = httpx.AsyncClient(transport=httpx.MockTransport(answer))
        self.client = coverage.httpx.track_client(client) if coverage is not None else client

    def calls(self, n):
        async def run():
            status = 0
            for _ in range(n):
                status = (await self.client.post(HOST + PATH, content=BODY, headers=JSON_HEADERS)).status_code
            return status
        return self.loop.run_until_complete(run())

    def close(self):
        self.loop.run_until_complete(self.client.aclose())
        self.loop.close()


def django_client(coverage):
    import django
    from django.conf import settings

    if not settings.configured:
        settings.configure(ROOT_URLCONF=__name__, ALLOWED_HOSTS=["testserver"], SECRET_KEY="bench", MIDDLEWARE=[],
                           INSTALLED_APPS=[], DATABASES={}, USE_TZ=True)
        django.setup()
    import django.test

    client = django.test.Client()
    if coverage is not None:
        client = coverage.django.track_client(client)
    return (lambda: client.post(PATH, BODY, content_type="application/json").status_code), lambda: None


def django_echo(request):
    from django.http import HttpResponse

    return HttpResponse(request.body, content_type="application/json")


def _urlpatterns():
    try:
        from django.urls import path
    except ImportError:
        return []
    return [path(PATH.lstrip("/"), django_echo)]


def flask_client(coverage, read_body=False):
    """read_body: the call reads the response's body too, as a test that looks at it does. werkzeug makes
    the body only when it is read, while the other clients have read theirs before the call returns;
    tracking reads it either way, and a later read of the test's takes what tracking took."""
    import flask

    app = flask.Flask("bench")

    @app.post(PATH)
    def echo():
        return flask.Response(flask.request.get_data(), content_type="application/json")

    client = app.test_client()
    if coverage is not None:
        client = coverage.flask.track_client(client)

    def call():
        response = client.post(PATH, data=BODY, content_type="application/json")
        if read_body:
            response.get_data()
        return response.status_code

    return call, lambda: None


class SessionMethods:
    """requests.Session's own send and __setstate__, and the stand-ins put there by the first tracked
    session, swapped in before each timing (they are a process's for good once installed)."""

    NAMES = ("send", "__setstate__")

    def __init__(self):
        import requests

        self.cls = requests.Session
        self.own = self.current()
        self.stand_ins = None

    def current(self):
        return {name: self.cls.__dict__[name] for name in self.NAMES}

    def with_methods(self, calls, which):
        """calls(n) with the class's methods `which` ("own" or "stand_ins") in place."""
        def run(n):
            for name, method in getattr(self, which).items():
                setattr(self.cls, name, method)
            return calls(n)
        return run


CLIENTS = {"requests": requests_client, "httpx": httpx_client, "httpx async": None, "django": django_client,
           "flask": flask_client}

# ------------------------------------------------------------------ timing


def paired_us(plain_calls, tracked_calls, pairs, n):
    """(untracked, tracked, added) per-call CPU microseconds: medians over `pairs` pairs of blocks of n
    calls each way, `added` the median of the pairs' differences."""
    plain_calls(n)  # warm both up
    tracked_calls(n)
    plain, tracked, added = [], [], []
    for pair in range(pairs):
        times = {}
        for side in (("plain", "tracked") if pair % 2 == 0 else ("tracked", "plain")):
            calls = plain_calls if side == "plain" else tracked_calls
            start = time.process_time()
            calls(n)
            times[side] = (time.process_time() - start) / n * 1e6
        plain.append(times["plain"])
        tracked.append(times["tracked"])
        added.append(times["tracked"] - times["plain"])
    return statistics.median(plain), statistics.median(tracked), statistics.median(added)


def one_by_one(calls, after=None):
    """calls(n) made as n calls(1), each followed by after() unless it is None (one at a time, as the
    async client's calls(n) otherwise shares one run of its event loop among n calls)."""
    def run(n):
        for _ in range(n):
            calls(1)
            if after is not None:
                after()
    return run


def in_batches(calls, after, size=RECORD_BATCH):
    """calls(n) made as calls(1) at a time, every `size` of them (and the last few) followed by as many
    after()."""
    def run(n):
        for start in range(0, n, size):
            count = min(size, n - start)
            for _ in range(count):
                calls(1)
            for _ in range(count):
                after()
    return run


def plain_record(coverage):
    """One CoverageMap.record of the plain pet exchange into `coverage`."""
    request, response = pet_exchange()
    return lambda: coverage.record(request, response, 1.0)


def loads_both():
    """json.loads of the request's and the response's body (the same pet here)."""
    return lambda: (json.loads(BODY), json.loads(BODY))


def looped(call):
    def calls(n):
        for _ in range(n):
            call()
    return calls


def make(name, coverage):
    """(calls(n), close) for client `name`, tracked into `coverage` unless it is None."""
    if name == "httpx async":
        runner = AsyncCalls(coverage)
        return runner.calls, runner.close
    call, close = CLIENTS[name](coverage)
    assert call() == 200, f"{name}: the exchange must succeed"
    return looped(call), close


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=31)
    parser.add_argument("--calls", type=int, default=200)
    args = parser.parse_args()

    import lumivore_plainfold as m

    print(f"exchange: POST {PATH}, request and response bodies of {len(BODY)} bytes of JSON; "
          f"{args.pairs} pairs of blocks of {args.calls} calls, untracked and tracked back to back; "
          "medians of CPU time")
    coverage = m.CoverageMap.from_path(DOCUMENT, buffering=False)
    record_map = m.CoverageMap.from_path(DOCUMENT, buffering=False)  # the plain records' own map
    record = record_us(m)
    print(f"{'client':<12} {'untracked':>10} {'tracked':>10} {'added':>8} {'record':>8} {'reading':>8} "
          f"{'loads':>8}   goal")
    session_methods = SessionMethods()
    record_after, loads_after = plain_record(record_map), loads_both()

    def in_context(calls):
        # Untracked calls one by one; the same with plain records in batches; the same each followed
        # by json.loads of the bodies.
        return one_by_one(calls), in_batches(calls, record_after), one_by_one(calls, loads_after)

    # (label, untracked calls, tracked calls, in_context(untracked calls) or None, closes)
    rows = []
    for name in CLIENTS:
        plain_calls, plain_close = make(name, None)
        tracked_calls, tracked_close = make(name, coverage)
        if name == "requests":
            session_methods.stand_ins = session_methods.current()
            with_own = session_methods.with_methods(plain_calls, "own")
            in_own = tuple(session_methods.with_methods(calls, "own") for calls in in_context(plain_calls))
            # A module that installs no stand-ins (an older build) has no row for them.
            stand_ins = session_methods.stand_ins != session_methods.own
            rows.append((name, with_own, tracked_calls, in_own,
                         [tracked_close] if stand_ins else [plain_close, tracked_close]))
            if stand_ins:
                rows.append(("requests, untracked session with stand-ins", with_own,
                             session_methods.with_methods(plain_calls, "stand_ins"), None, [plain_close]))
        else:
            rows.append((name, plain_calls, tracked_calls, in_context(plain_calls), [plain_close, tracked_close]))
        if name == "flask":
            plain_reads, tracked_reads = (looped(flask_client(c, read_body=True)[0]) for c in (None, coverage))
            rows.append(("flask, the test reading the response body too", plain_reads, tracked_reads, None, []))
    missed = []
    for label, plain_calls, tracked_calls, in_context_calls, closes in rows:
        plain, tracked, added = paired_us(plain_calls, tracked_calls, args.pairs, args.calls)
        if in_context_calls is not None:
            alone, *followed = in_context_calls
            record_in_context, loads_in_context = (paired_us(alone, calls, args.pairs, args.calls)[2]
                                                   for calls in followed)
        for close in closes:
            close()
        if in_context_calls is None:
            print(f"{label}: {plain:.1f}us without, {tracked:.1f}us with: {added:.1f}us added")
            continue
        met = added <= GOAL_ADDED_US
        if not met:
            missed.append(label)
        print(f"{label:<12} {plain:>8.1f}us {tracked:>8.1f}us {added:>6.1f}us {record_in_context:>6.1f}us "
              f"{added - record_in_context:>6.1f}us {loads_in_context:>6.1f}us"
              f"   <={GOAL_ADDED_US:g}us {'met' if met else 'MISSED'}")
    hits = coverage.operation_report("POST", PATH)["hits"]
    assert hits > 0, "the tracked calls must reach POST /pet"
    print(f"goal: tracking adds <= {GOAL_ADDED_US:g} us per call to every client: "
          + ("met" if not missed else "missed on " + ", ".join(missed)))
    print(record_goal_line(record))
    return 0


urlpatterns = _urlpatterns()

if __name__ == "__main__":
    sys.exit(main())
