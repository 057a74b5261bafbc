"""One map shared by many threads: every exchange recorded, no call refused, and counters, reports and
gaps equal to recording the same exchanges one by one, whatever the interleaving. Recorded through
CoverageMap.record, through a shared tracked requests Session and httpx Client against a loopback
server, and through a shared Flask test client; with a reading thread (statistics, reports, drains
when buffering) calling into the map throughout."""
import random
import threading
import time

import flask
import httpx
import requests

import lumivore_plainfold as m
from recording_objects import pet_server

PET = {
    "type": "object",
    "required": ["name"],
    "properties": {
        "name": {"type": "string", "minLength": 1},
        "tag": {"type": ["string", "null"]},
        "status": {"enum": ["available", "pending", "sold"]},
        "age": {"type": "integer", "minimum": 0, "maximum": 30},
    },
    "additionalProperties": False,
}
ECHO = {"type": "object", "properties": {"path": {"type": "string", "pattern": "^/pets"}}, "required": ["path"]}
API = {
    "openapi": "3.0.0",
    "info": {"title": "Pets", "version": "1.0"},
    "paths": {
        "/pets": {
            "get": {
                "parameters": [
                    {"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1, "maximum": 50}},
                    {"name": "status", "in": "query", "schema": {"enum": ["available", "pending", "sold"]}},
                ],
                "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": ECHO}}}},
            },
            "post": {
                "requestBody": {"content": {"application/json": {"schema": PET}}},
                "responses": {"201": {"description": "made", "content": {"application/json": {"schema": PET}}},
                              "4XX": {"description": "refused"}},
            },
        },
        "/pets/{id}": {
            "get": {
                "parameters": [{"name": "id", "in": "path", "required": True,
                                "schema": {"type": "integer", "maximum": 500}}],
                "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": ECHO}}}},
            },
        },
    },
}

THREADS = 8


def request_specs(count, seed):
    """`count` requests as (method, path with query, JSON body or None), valid and invalid mixed."""
    rng = random.Random(seed)
    specs = []
    for _ in range(count):
        kind = rng.randrange(3)
        if kind == 0:
            query = rng.choice(["", "?limit=5", "?limit=0", "?limit=x&status=sold", "?status=lost", "?limit=50"])
            specs.append(("GET", "/pets" + query, None))
        elif kind == 1:
            specs.append(("GET", f"/pets/{rng.choice([1, 7, 499, 501, 'abc'])}", None))
        else:
            body = rng.choice([
                {"name": "rex"}, {"name": ""}, {"name": "rex", "tag": None, "status": "sold", "age": 3},
                {"tag": "x"}, {"name": "a", "age": 31, "status": "lost"}, {"name": "a", "extra": 1}, [1],
            ])
            specs.append(("POST", "/pets", body))
    return specs


class Obj:
    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def exchange(spec, index):
    """The generic request and response objects of CoverageMap.record for one spec, answered the way
    the loopback server answers (GET: {"path": ...} with 200, POST: the body echoed with 201; an unknown
    id: 500, which no response declares)."""
    import json
    method, path, body = spec
    url = "http://api.test" + path
    if method == "GET":
        status = 500 if path.endswith("/abc") else 200
        payload = json.dumps({"path": path}).encode()
    else:
        status, payload = 201, json.dumps(body).encode()
    request = Obj(method=method, url=url, headers={"Content-Type": "application/json"},
                  body=None if body is None else json.dumps(body).encode())
    response = Obj(status_code=status, elapsed=0.25, body=payload, headers={"Content-Type": "application/json"})
    return request, response, float(index)


def snapshot(coverage, measured_elapsed=False):
    """Everything the map reports, without times (which follow the order of recording) and, for real
    clients, without the elapsed times they measured."""
    dropped = {"timeline"} | ({"elapsed_total_seconds", "avg_elapsed_ms"} if measured_elapsed else set())

    def strip(value):
        if isinstance(value, dict):
            return {k: strip(v) for k, v in value.items() if k not in dropped}
        if isinstance(value, list):
            return [strip(v) for v in value]
        return value

    report = None if measured_elapsed else coverage.generate_markdown_report()
    return (strip(coverage.statistic()), strip(coverage.operation_reports()), coverage.uncovered_keywords(),
            coverage.coverage_gaps(), report)


def run_threads(work, reader=None):
    """Runs work(t) on THREADS threads at once and reader() in a loop on one more until they end;
    returns the exceptions raised anywhere."""
    errors = []
    finished = threading.Event()
    barrier = threading.Barrier(THREADS + (1 if reader else 0))

    def guarded(call, loop):
        try:
            barrier.wait()
            call()
            while loop and not finished.is_set():
                call()
        except BaseException as error:  # noqa: BLE001 (collected and asserted by the caller)
            errors.append(error)

    workers = [threading.Thread(target=guarded, args=(lambda t=t: work(t), False)) for t in range(THREADS)]
    extra = [threading.Thread(target=guarded, args=(reader, True))] if reader else []
    for thread in workers + extra:
        thread.start()
    for thread in workers:
        thread.join()
    finished.set()
    for thread in extra:
        thread.join()
    return errors


def test_eight_threads_record_into_one_map_as_one_thread_would():
    per_thread = 5000
    specs = request_specs(THREADS * per_thread, seed=14)
    exchanges = [exchange(spec, i) for i, spec in enumerate(specs)]

    alone = m.CoverageMap.from_dict(API, buffering=False)
    for request, response, timestamp in exchanges:
        alone.record(request, response, timestamp)

    shared = m.CoverageMap.from_dict(API, buffering=False)

    def work(t):
        for request, response, timestamp in exchanges[t::THREADS]:
            shared.record(request, response, timestamp)

    def read():
        shared.statistic()
        shared.coverage_gaps()
        shared.generate_json_report()
        shared.generate_html_report()
        shared.operation_reports()

    assert run_threads(work, read) == []
    assert snapshot(shared) == snapshot(alone)


def test_each_thread_finds_every_recording_it_made_counted_by_its_next_reading_call():
    """A recording may return before its counts are raised (another thread raises them with its own);
    a reading call counts everything recorded before it, so each thread reading after each of its
    recordings finds exactly its own, while the other threads record and read alike."""
    paths = {f"/t{t}": {"get": {"responses": {"200": {"description": "ok"}}}} for t in range(THREADS)}
    coverage = m.CoverageMap.from_dict({**API, "paths": paths}, buffering=False)
    seen = [[] for _ in range(THREADS)]

    def work(t):
        request = Obj(method="GET", url=f"http://api.test/t{t}", headers={}, body=None)
        response = Obj(status_code=200, elapsed=0.25, body=None, headers={})
        for n in range(1, 301):
            coverage.record(request, response, float(n))
            seen[t].append(coverage.operation_report("GET", f"/t{t}")["hits"])

    assert run_threads(work) == []
    assert seen == [list(range(1, 301))] * THREADS


def test_a_reading_call_counts_every_tracked_call_that_returned_before_it():
    """A tracked client's exchange may wait to be recorded with later ones, on any thread; a reading
    call on any thread still finds every call that returned before it began counted."""
    coverage = m.CoverageMap.from_dict(
        {**API, "paths": {"/all": {"get": {"responses": {"200": {"description": "ok"}}}}}}, buffering=False)
    returned = 0
    lock = threading.Lock()
    short = []

    def work(t):
        nonlocal returned
        client = coverage.httpx.track_client(httpx.Client(transport=httpx.MockTransport(
            lambda request: httpx.Response(200))))
        for n in range(400):
            assert client.get("http://api.test/all").status_code == 200
            with lock:
                returned += 1
                before = returned
            if n % 9 == t:
                hits = coverage.operation_report("GET", "/all")["hits"]
                if hits < before:
                    short.append((before, hits))

    assert run_threads(work, lambda: coverage.statistic()) == []
    assert short == []
    assert coverage.operation_report("GET", "/all")["hits"] == THREADS * 400


def test_callers_looping_for_ever_never_starve_a_call_of_the_other_kind():
    """Threads that loop for ever over reading calls cannot keep a recording out of the map, nor threads
    that loop for ever recording a reading call. A starved call leaves the test to its hang guard."""
    request, response, _ = exchange(("POST", "/pets", {"name": "rex"}), 0)

    def record(coverage):
        coverage.record(request, response, 1.0)

    def read(coverage):
        coverage.statistic()
        coverage.generate_json_report()

    for loop, call in [(read, record), (record, read)]:
        coverage = m.CoverageMap.from_dict(API, buffering=False)
        stop = threading.Event()
        rounds = [0] * THREADS

        def looper(t):
            while not stop.is_set():
                loop(coverage)
                rounds[t] += 1

        loopers = [threading.Thread(target=looper, args=(t,), daemon=True) for t in range(THREADS)]
        for thread in loopers:
            thread.start()
        while min(rounds) == 0:
            time.sleep(0.001)
        calls = threading.Thread(target=lambda: [call(coverage) for _ in range(20)], daemon=True)
        calls.start()
        calls.join(240)  # hang guard
        starved = calls.is_alive()
        stop.set()
        for thread in loopers:
            thread.join(240)
        assert not starved, f"{call.__name__} starved by threads looping over {loop.__name__}"
        assert min(rounds) > 0


def test_a_buffering_map_hands_over_every_exchange_once_while_drained_meanwhile():
    per_thread = 1000
    exchanges = [exchange(spec, i) for i, spec in enumerate(request_specs(THREADS * per_thread, seed=15))]
    shared = m.CoverageMap.from_dict(API, buffering=True)
    drained = []

    def work(t):
        for request, response, timestamp in exchanges[t::THREADS]:
            shared.record(request, response, timestamp)

    def read():
        shared.statistic()
        drained.extend(shared.drain_interactions())

    assert run_threads(work, read) == []
    drained.extend(shared.drain_interactions())
    assert sorted(entry["timestamp"] for entry in drained) == [float(i) for i in range(len(exchanges))]

    # The controller's replay of what was handed over equals recording the exchanges directly.
    replayed = m.CoverageMap.from_dict(API, buffering=False)
    for entry in drained:
        request = Obj(method=entry["method"], url=entry["url"], headers=entry["headers"], body=entry["body"])
        response = Obj(status_code=entry["status_code"], elapsed=entry["elapsed"], body=entry["response_body"],
                       headers=entry["response_headers"])
        replayed.record(request, response, entry["timestamp"])
    alone = m.CoverageMap.from_dict(API, buffering=False)
    for request, response, timestamp in exchanges:
        alone.record(request, response, timestamp)
    assert snapshot(replayed) == snapshot(alone)


def client_calls(base_url):
    """The specs as calls on a client with requests' or httpx's interface."""
    specs = request_specs(THREADS * 16, seed=16)

    def call(client, spec):
        method, path, body = spec
        if method == "GET":
            client.get(base_url + path)
        else:
            client.post(base_url + path, json=body)

    return specs, call


class PerThreadTransport(httpx.BaseTransport):
    """httpcore's connection pool is not safe to share between threads on the free-threaded interpreter
    (its expiry check races and fails requests untracked as well): the tracked Client and its hooks stay
    shared, while each thread sends through a pool of its own."""

    def __init__(self):
        self._local = threading.local()
        self._lock = threading.Lock()
        self._transports = []

    def handle_request(self, request):
        transport = getattr(self._local, "transport", None)
        if transport is None:
            transport = self._local.transport = httpx.HTTPTransport()
            with self._lock:
                self._transports.append(transport)
        return transport.handle_request(request)

    def close(self):
        for transport in self._transports:
            transport.close()


def test_shared_tracked_clients_record_every_request():
    with pet_server() as base_url:
        specs, call = client_calls(base_url)
        for make_client, track in [
            (requests.Session, lambda coverage, client: coverage.requests.track_session(client)),
            (lambda: httpx.Client(transport=PerThreadTransport()),
             lambda coverage, client: coverage.httpx.track_client(client)),
        ]:
            alone = m.CoverageMap.from_dict(API, buffering=False)
            with make_client() as client:
                track(alone, client)
                for spec in specs:
                    call(client, spec)

            shared = m.CoverageMap.from_dict(API, buffering=False)
            with make_client() as client:
                track(shared, client)
                errors = run_threads(lambda t: [call(client, spec) for spec in specs[t::THREADS]],
                                     lambda: shared.statistic())
            assert errors == [], make_client
            assert snapshot(shared, True) == snapshot(alone, True), make_client


def test_a_shared_flask_test_client_records_every_request():
    app = flask.Flask("pets")

    @app.get("/pets")
    def pets():
        return {"path": flask.request.full_path.rstrip("?")}

    @app.get("/pets/<pet>")
    def pet(pet):
        return ({"path": flask.request.path}, 500) if pet == "abc" else {"path": flask.request.path}

    @app.post("/pets")
    def post_pet():
        return flask.request.get_data(), 201, {"Content-Type": "application/json"}

    specs, call = client_calls("")
    alone = m.CoverageMap.from_dict(API, buffering=False)
    client = app.test_client()
    alone.flask.track_client(client)
    for spec in specs:
        call(client, spec)

    shared = m.CoverageMap.from_dict(API, buffering=False)
    client = app.test_client()
    shared.flask.track_client(client)
    errors = run_threads(lambda t: [call(client, spec) for spec in specs[t::THREADS]], lambda: shared.statistic())
    assert errors == []
    assert snapshot(shared, True) == snapshot(alone, True)
