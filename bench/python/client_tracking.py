"""What tracking adds to one call of each client: the same call untracked and tracked, side by side.

The call: POST /api/v3/pet of the pet store document (openapi-3.0/swagger-petstore) with a 1 KB JSON pet
as the request body and the same pet as the 200 response's body, through
  requests       a Session whose adapter answers in process (no socket)
  httpx          httpx.Client with a MockTransport
  httpx async    httpx.AsyncClient with a MockTransport (the calls awaited one after another)
  django         django.test.Client against a view that echoes the body
  flask          Flask's test client against a view that echoes the body
Each client is timed untracked and tracked (a client of its own for each), in alternating rounds so
that both see the same machine; the figure per client is the best per-call CPU time of all rounds
(what a busy machine adds only ever comes on top).

Printed beside each: the microseconds tracking adds per call against the goal, and how they split:
"record" is CoverageMap.record of the same exchange given as plain objects (its attributes already
bytes, a dict and numbers: planning, tracing and counting, with the least reading there is), "reading"
is the rest, what tracking spends reading the library's own objects (attributes, headers, bodies) and
in its hooks. One more row: an untracked requests Session while the stand-ins that tracking puts into
requests.Session (for sessions holding a map's hook) are in place, against the same session without
them; the requests row itself is timed without them. A last line: one exchange through
CoverageMap.record against its own goal.

Usage: PYTHONPATH=build python bench/python/client_tracking.py [--rounds N] [--calls N]
"""

import argparse
import asyncio
import sys
import time

from bench_harness import PET_BODY, PET_STORE

DOCUMENT = PET_STORE
HOST = "https://petstore3.swagger.io"
PATH = "/api/v3/pet"
GOAL_ADDED_US = 15.0  # what tracking adds to one call of each client
GOAL_RECORD_US = 8.0  # one exchange through CoverageMap.record
JSON_HEADERS = {"Content-Type": "application/json"}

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


def flask_client(coverage):
    import flask

    app = flask.Flask("bench")

    @app.post(PATH)
    def echo():
        return flask.Response(flask.request.get_data(), content_type="application/json")

    client = app.test_client()
    if coverage is not None:
        client = coverage.flask.track_client(client)
    return (lambda: client.post(PATH, data=BODY, content_type="application/json").status_code), lambda: None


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


def best_us(calls, n, repeats=3):
    """Best per-call CPU microseconds of `calls(n)` over `repeats` tries (CPU time, so that a busy
    machine's waits for a core stay out of the figure)."""
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        calls(n)
        best = min(best, (time.process_time() - start) / n * 1e6)
    return best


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


def record_us(m, n):
    """One exchange through CoverageMap.record from plain objects."""
    class Obj:
        def __init__(self, **attrs):
            self.__dict__.update(attrs)

    coverage = m.CoverageMap.from_path(DOCUMENT, buffering=False)
    request = Obj(method="POST", url=HOST + PATH, headers=dict(JSON_HEADERS), body=BODY)
    response = Obj(status_code=200, elapsed=0.01, body=BODY, headers=dict(JSON_HEADERS))
    return best_us(lambda k: [coverage.record(request, response, 1.0) for _ in range(k)], n)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=2000)
    args = parser.parse_args()

    import lumivore_plainfold as m

    print(f"exchange: POST {PATH}, request and response bodies of {len(BODY)} bytes of JSON; "
          f"{args.rounds} alternating rounds of {args.calls} calls, best CPU time of all rounds")
    coverage = m.CoverageMap.from_path(DOCUMENT, buffering=False)
    record = min(record_us(m, args.calls) for _ in range(args.rounds))
    print(f"{'client':<12} {'untracked':>10} {'tracked':>10} {'added':>8} {'record':>8} {'reading':>8}   goal")
    session_methods = SessionMethods()
    rows = []  # (label, untracked calls, tracked calls, closes, against the goal)
    for name in CLIENTS:
        plain_calls, plain_close = make(name, None)
        tracked_calls, tracked_close = make(name, coverage)
        if name == "requests":
            session_methods.stand_ins = session_methods.current()
            with_own = session_methods.with_methods(plain_calls, "own")
            # A module that installs no stand-ins (an older build) has no row for them.
            stand_ins = session_methods.stand_ins != session_methods.own
            rows.append((name, with_own, tracked_calls, [tracked_close] if stand_ins else [plain_close, tracked_close],
                         True))
            if stand_ins:
                rows.append(("requests, untracked session with stand-ins", with_own,
                             session_methods.with_methods(plain_calls, "stand_ins"), [plain_close], False))
        else:
            rows.append((name, plain_calls, tracked_calls, [plain_close, tracked_close], True))
    missed = []
    for label, plain_calls, tracked_calls, closes, goal in rows:
        plain_times, tracked_times = [], []
        for _ in range(args.rounds):
            plain_times.append(best_us(plain_calls, args.calls))
            tracked_times.append(best_us(tracked_calls, args.calls))
        for close in closes:
            close()
        plain, tracked = min(plain_times), min(tracked_times)
        added = tracked - plain
        if not goal:
            print(f"{label}: {plain:.1f}us without, {tracked:.1f}us with: {added:.1f}us added")
            continue
        met = added <= GOAL_ADDED_US
        if not met:
            missed.append(label)
        print(f"{label:<12} {plain:>8.1f}us {tracked:>8.1f}us {added:>6.1f}us {record:>6.1f}us {added - record:>6.1f}us"
              f"   <={GOAL_ADDED_US:g}us {'met' if met else 'MISSED'}")
    hits = coverage.operation_report("POST", PATH)["hits"]
    assert hits > 0, "the tracked calls must reach POST /pet"
    print(f"goal: tracking adds <= {GOAL_ADDED_US:g} us per call to every client: "
          + ("met" if not missed else "missed on " + ", ".join(missed)))
    print(f"goal: one exchange through CoverageMap.record <= {GOAL_RECORD_US:g} us: {record:.2f} us, "
          + ("met" if record <= GOAL_RECORD_US else "MISSED"))
    return 0


urlpatterns = _urlpatterns()

if __name__ == "__main__":
    sys.exit(main())
