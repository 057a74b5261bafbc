"""Stand-ins for the request and response objects of HTTP libraries, for the recording tests: an
attribute bag that logs every attribute it is asked for, a map holder that keeps a CoverageMap busy
(exclusively borrowed) from another thread, and a loopback server for the real clients."""
import contextlib
import datetime
import http.server
import json
import threading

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


@contextlib.contextmanager
def map_held_by_another_thread(coverage):
    """Runs coverage.record in a second thread whose request blocks inside its `method` read, so the
    map stays exclusively borrowed until the block ends."""
    entered = threading.Event()
    release = threading.Event()

    class Blocking:
        url = "http://api.test/pets"
        headers = {}
        body = None

        @property
        def method(self):
            entered.set()
            release.wait(10)
            return "GET"

    thread = threading.Thread(target=coverage.record, args=(Blocking(), None))
    thread.start()
    assert entered.wait(10)
    try:
        yield
    finally:
        release.set()
        thread.join(10)


@contextlib.contextmanager
def pet_server():
    """A loopback HTTP server: GET answers {"path": ...}, POST echoes its body with status 201."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):  # noqa: N802 (the standard library's name)
            self.answer(200, json.dumps({"path": self.path}).encode())

        def do_POST(self):  # noqa: N802
            self.answer(201, self.rfile.read(int(self.headers.get("Content-Length", 0))))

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
