"""Tracked clients are freed like untracked ones: the hooks and wrappers that tracking installs take
part in the cycle collector, so a client, its application and its map go with gc.collect() once the
test drops them, and a thousand of them leave no more behind than a thousand untracked ones."""
import asyncio
import gc
import http.server
import sys
import threading
import weakref

import flask
import httpx
import pytest
import requests

import django_app
from recording_objects import buffering_map, loopback

django_app.setup()
import django.test  # noqa: E402 (needs the settings above)

ROUNDS = 1000


class OneRequestPerConnection(http.server.BaseHTTPRequestHandler):
    """Answers one GET and closes the connection, so that no connection thread of the server waits
    on a client's pooled connection and every one of them can be joined before a count."""
    protocol_version = "HTTP/1.0"

    def do_GET(self):  # noqa: N802 (the standard library's name)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(b"{}")

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def base_url():
    with loopback(OneRequestPerConnection) as url:
        yield url


def track(coverage, plugin, client):
    """The client tracked by `coverage`, or left as it is when there is no map."""
    if coverage is None:
        return client
    if plugin == "requests":
        return coverage.requests.track_session(client)
    return getattr(coverage, plugin).track_client(client)


def requests_session(coverage, base, use):
    session = track(coverage, "requests", requests.Session())
    if use:
        session.get(f"{base}/pets", timeout=10)
    return [session]


# A transport is costly to make (it loads the certificate store); the clients share one. An async
# transport's connections belong to one event loop, so a client that sends gets a fresh one.
TRANSPORT = httpx.HTTPTransport()
ASYNC_TRANSPORT = httpx.AsyncHTTPTransport()


def httpx_client(coverage, base, use):
    client = track(coverage, "httpx", httpx.Client(transport=TRANSPORT))
    if use:
        client.get(f"{base}/pets", timeout=10)
    return [client]


def httpx_async_client(coverage, base, use):
    transport = httpx.AsyncHTTPTransport() if use else ASYNC_TRANSPORT
    client = track(coverage, "httpx", httpx.AsyncClient(transport=transport))
    if use:
        async def get():
            await client.get(f"{base}/pets", timeout=10)
        asyncio.run(get())
    return [client]


def flask_client(coverage, base, use):
    app = flask.Flask("lifetimes")
    app.get("/pets")(lambda: {"ok": True})
    client = track(coverage, "flask", app.test_client())
    if use:
        client.get("/pets")
    return [client, app]


def django_client(coverage, base, use):
    client = track(coverage, "django", django.test.Client())
    if use:
        client.get("/pets/1")
    return [client]


def django_async_client(coverage, base, use):
    client = track(coverage, "django", django.test.AsyncClient())
    if use:
        asyncio.run(client.get("/pets/1"))
    return [client]


KINDS = [requests_session, httpx_client, httpx_async_client, flask_client, django_client, django_async_client]


def live_objects():
    """Objects alive once the server's connection threads are gone: a finished thread lets go of
    what it held only when it has ended, a moment after its response (many moments on a busy
    machine), so each one is joined before the count."""
    gc.collect()
    # type(), not isinstance(): the latter asks a lazy object (Django's storages) for its class,
    # which sets it up.
    for thread in [obj for obj in gc.get_objects() if issubclass(type(obj), threading.Thread)]:
        if thread.name.endswith("(process_request_thread)"):
            thread.join()
    gc.collect()
    return sum(1 for obj in gc.get_objects() if type(obj) is not weakref.ReferenceType)


def growth(make, coverage, base):
    """Objects left behind by the second half of ROUNDS clients, and weak references to every client
    (and application)."""
    refs = []
    counts = []
    for i in range(ROUNDS):
        # Every tenth client makes a request, so its hooks and wrappers have run once.
        refs.extend(weakref.ref(obj) for obj in make(coverage, base, i % 10 == 0))
        if i + 1 in (ROUNDS // 2, ROUNDS):
            counts.append(live_objects())
    return counts[1] - counts[0], refs


@pytest.mark.parametrize("make", KINDS, ids=lambda make: make.__name__)
def test_a_thousand_tracked_clients_are_freed(make, base_url):
    untracked, _ = growth(make, None, base_url)
    coverage = buffering_map()
    baseline_refs = sys.getrefcount(coverage)
    tracked, refs = growth(make, coverage, base_url)
    assert [ref for ref in refs if ref() is not None] == []
    # The map is no longer held by any hook or wrapper.
    assert sys.getrefcount(coverage) == baseline_refs
    # Flat: werkzeug makes a response class per client, which the interpreter keeps a while, tracked
    # or not, and that count wobbles by a few percent; tracking adds no more than a small allowance
    # to what the libraries leave (a leaked wrapper set would add several objects per client, over a
    # thousand across the measured half; the allowance stays well below that and above the wobble of
    # event-loop leftovers that a busy machine leaves behind the async clients).
    untracked = max(untracked, 0)
    assert tracked < untracked + untracked // 10 + ROUNDS // 4
    assert len(coverage.drain_interactions()) == ROUNDS // 10
