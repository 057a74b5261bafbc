"""Stand-ins for the request and response objects of HTTP libraries, for the recording tests: an
attribute bag that logs every attribute it is asked for, a map holder that keeps a CoverageMap busy
(exclusively borrowed) from another thread, and a loopback server for the real clients."""
import contextlib
import datetime
import http.server
import json
import threading
import time
import types

import httpx

import lumivore_plainfold as m
from conftest import PETSTORE


class Traced:
    """Answers attribute reads from `attrs`, appending "<name>.<attr>" to `log` for each read. A value
    that is an exception instance is raised instead of returned."""

    def __init__(self, log, name, **attrs):
        object.__setattr__(self, "_log", log)
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_attrs", attrs)

    def __getattr__(self, attr):
        self._log.append(f"{self._name}.{attr}")
        try:
            value = self._attrs[attr]
        except KeyError:
            raise AttributeError(attr) from None
        if isinstance(value, BaseException):
            raise value
        return value


def logged_call(log, label, result=None):
    """A no-argument callable that logs `label` when called and returns `result` (raises it when it
    is an exception)."""

    def call():
        log.append(label)
        if isinstance(result, BaseException):
            raise result
        return result

    return call


def generic_request(log=None, **overrides):
    attrs = dict(method="GET", url="http://api.test/pets", headers={}, body=None)
    attrs.update(overrides)
    return Traced([] if log is None else log, "request", **attrs)


def generic_response(log=None, **overrides):
    attrs = dict(status_code=200, elapsed=0.25, body=b"{}", headers={"Content-Type": "application/json"})
    attrs.update(overrides)
    return Traced([] if log is None else log, "response", **attrs)


def buffering_map(**kwargs):
    return m.CoverageMap.from_dict(PETSTORE, buffering=True, **kwargs)


def answers(*methods):
    """Operations whose every answer has a JSON body model."""
    content = {"application/json": {"schema": {}}}
    return {method: {"responses": {"default": {"description": "any", "content": content}}} for method in methods}


# The paths of the client tests with response body models: a client's recorder keeps a streamed body
# only for an operation that has one.
DESCRIBED_BODIES = {
    "openapi": "3.0.0",
    "info": {"title": "Pets", "version": "1.0"},
    "paths": {"/pets": answers("get", "post"), "/pets/{id}": answers("get"), "/gzip": answers("get"),
              "/endless": answers("get"), "/stream": answers("get"), "/redirect": answers("get"),
              "/bomb": answers("get"), "/stalled": answers("get"), "/big": answers("get"),
              "/gzip-twice": answers("get"), "/bomb-twice": answers("get")},
}


def bodies_map(**kwargs):
    """A buffering map whose client paths describe their response bodies."""
    return m.CoverageMap.from_dict(DESCRIBED_BODIES, buffering=True, **kwargs)


def internal_failure_type():
    """The module's internal-failure exception class, found by provoking a refused recording borrow."""
    coverage = buffering_map()
    plugin = coverage.requests
    failure = []

    def method_read():
        try:
            plugin.record(generic_request(), None)
        except BaseException as error:  # noqa: BLE001 (the class is what we want)
            failure.append(type(error))
        return "GET"

    class Request:
        url = "http://api.test/pets"
        headers = {}
        body = None
        method = property(lambda self: method_read())

    coverage.record(Request(), None)
    return failure[0]


class Gate:
    """A float argument whose conversion blocks until `release` is set: passed to check_thresholds it runs
    while the call marks the map as its own (the thread's own calls on the map are refused; other threads
    go on). `inside`, when given, runs first on the calling thread."""

    def __init__(self, inside=None):
        self.entered = threading.Event()
        self.release = threading.Event()
        self.inside = inside

    def __float__(self):
        if self.inside is not None:
            self.inside()
        self.entered.set()
        self.release.wait(10)
        return 0.0


# An operation whose response bodies take the validator a while: a batch of them keeps a map held.
HELD_PATH = {"get": {"responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {
    "type": "array",
    "items": {"type": "object", "properties": {"name": {"type": "string", "pattern": "^[a-z]+$"},
                                                "n": {"type": "integer", "minimum": 0}}}}}}}}}}
HELD_URL = "http://api.test/held"


def held_map():
    """A buffering map of PETSTORE and /held, the operation that calls_while_held records against."""
    return m.CoverageMap.from_dict({**PETSTORE, "paths": {**PETSTORE["paths"], "/held": HELD_PATH}}, buffering=True)


def held_batch(size, last=None):
    """`size` items for record_verdanto_interactions("GET", "/held", ...) with a large body each;
    `last()` runs when the last item's timestamp is read, just before the batch takes the map."""
    body = json.dumps([{"name": "abc", "n": n} for n in range(4000)]).encode()
    item = types.SimpleNamespace(request=types.SimpleNamespace(url=HELD_URL, body=None, headers={}),
                                 response=types.SimpleNamespace(status_code=200, elapsed=0.1, body=body,
                                                                headers={"Content-Type": "application/json"}),
                                 timestamp=1.0)

    class Last:
        request = item.request
        response = item.response

        @property
        def timestamp(self):
            if last is not None:
                last()
            return 1.0

    return [item] * (size - 1) + [Last()]


def held_item_seconds():
    """How long the map is held per item of a held_batch, measured once the map has warmed up (the
    fastest of three rounds, so that a busy moment does not shorten the holds made from it)."""
    scratch = held_map()
    scratch.record_verdanto_interactions("GET", "/held", held_batch(5))
    rounds = []
    for _ in range(3):
        started = time.perf_counter()
        scratch.record_verdanto_interactions("GET", "/held", held_batch(10))
        rounds.append((time.perf_counter() - started) / 10)
    return min(rounds)


def calls_while_held(coverage, calls):
    """Holds `coverage` (a held_map) exclusively from a second thread, through a batch on /held that keeps
    the validator busy for about two seconds with the map taken (no Python code runs while a map is held),
    and runs each of `calls` in a thread of its own meanwhile. Returns each call's result or the exception
    it raised. The batch's entries reach the buffer; served_after_the_held_batch tells whether a call's
    exchange waited for them (order, not time, so a busy machine cannot change the answer)."""
    per_item = held_item_seconds()
    entered = threading.Event()
    holder = threading.Thread(target=coverage.record_verdanto_interactions,
                              args=("GET", "/held", held_batch(max(300, int(2.0 / per_item)), entered.set)))
    holder.start()
    assert entered.wait(60)
    # The holder goes from its last read to the map in microseconds; this leaves it ample room to get there
    # before the calls start (a precondition, not a measurement: the hold lasts far longer).
    time.sleep(0.3)
    results = [None] * len(calls)

    def run(index, call):
        try:
            results[index] = call()
        except BaseException as error:  # noqa: BLE001 (handed back to the test)
            results[index] = error

    threads = [threading.Thread(target=run, args=(i, call)) for i, call in enumerate(calls)]
    for thread in threads:
        thread.start()
    holder.join(120)
    for thread in threads:
        thread.join(60)
    return results


def served_after_the_held_batch(entries):
    """The URLs of drained `entries` that are not the held batch's, checking that every one of them was
    buffered after the whole batch: a call that met the held map waited for it (waiters are served in
    order once the holder releases the map), it was neither refused nor let in beside the holder."""
    held = [index for index, entry in enumerate(entries) if entry["url"] == HELD_URL]
    others = [index for index, entry in enumerate(entries) if entry["url"] != HELD_URL]
    assert held and (not others or min(others) > max(held)), [entry["url"] for entry in entries]
    return [entries[index]["url"] for index in others]


@contextlib.contextmanager
def pet_server():
    """A loopback HTTP server: GET answers {"path": ...}, POST echoes its body (chunked or not) with status 201."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True  # headers and body go out in two writes: no delayed-ACK stall

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):  # noqa: N802 (the standard library's name)
            self.answer(200, json.dumps({"path": self.path}).encode())

        def do_POST(self):  # noqa: N802
            # A client that names a length sends that many bytes, whatever else its headers say.
            length = self.headers.get("Content-Length")
            chunked = length is None and self.headers.get("Transfer-Encoding") == "chunked"
            self.answer(201, self.chunked_body() if chunked else self.rfile.read(int(length or 0)))

        def chunked_body(self):
            body = b""
            while size := int(self.rfile.readline().split(b";")[0], 16):
                body += self.rfile.read(size + 2)[:-2]
            self.rfile.readline()
            return body

        def log_message(self, *args):
            pass

    with loopback(Handler) as url:
        yield url


@contextlib.contextmanager
def loopback(handler_class):
    """A threading HTTP server on 127.0.0.1 with `handler_class`; yields its base URL."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_class)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()


def closed_response(content=b"{}"):
    request = httpx.Request("GET", "http://api.test/pets")
    response = httpx.Response(200, content=content, request=request)
    response.read()
    response.elapsed = datetime.timedelta(seconds=0.5)
    return response
