"""Tracked HTTP clients behave as untracked ones and record each exchange once: httpx's hooks leave the
body to the client and record when the response closes, with the body only when it was read whole;
requests' hook leaves a streamed body unread. Real clients against a loopback server (plain, gzip,
chunked, endless, redirects)."""
import asyncio
import copy
import contextlib
import functools
import gzip
import http.server
import json
import pickle
import threading
import tracemalloc
import zlib

import httpx
import pytest
import requests
import requests.adapters

from recording_objects import bodies_map, loopback

BODY = json.dumps({"pets": list(range(200))}).encode()
# 256 MiB of zeros gzipped to some 250 KiB: four times what a recorder keeps of a body.
BOMB_SIZE = 256 << 20
# Released by the test that holds /stalled back.
STALL = threading.Event()
BIG_SIZE = 48 << 20


@functools.cache
def gzip_bomb():
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    return b"".join(packer.compress(zeros) for _ in range(BOMB_SIZE >> 20)) + packer.flush()


@contextlib.contextmanager
def stream_server():
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):  # noqa: N802 (the standard library's name)
            if self.path == "/gzip":
                self.send(200, gzip.compress(BODY), ("Content-Encoding", "gzip"))
            elif self.path == "/gzip-twice":
                self.send(200, gzip.compress(gzip.compress(BODY)), ("Content-Encoding", "gzip, gzip"))
            elif self.path == "/redirect":
                self.send(302, b"", ("Location", "/pets"))
            elif self.path == "/endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                with contextlib.suppress(OSError):
                    while True:
                        self.wfile.write(b"400\r\n" + b"x" * 1024 + b"\r\n")
            elif self.path == "/bomb":
                self.send(200, gzip_bomb(), ("Content-Encoding", "gzip"))
            elif self.path == "/bomb-twice":
                # Some 600 bytes: one step of the outer layer's decoder inflates all of the inner one.
                self.send(200, gzip.compress(gzip_bomb()), ("Content-Encoding", "gzip"), ("Content-Encoding", "gzip"))
            elif self.path.startswith("/big"):
                self.send_response(200)
                self.send_header("Content-Length", str(BIG_SIZE))
                self.end_headers()
                with contextlib.suppress(OSError):
                    for _ in range(BIG_SIZE >> 16):
                        self.wfile.write(b"b" * (1 << 16))
            elif self.path == "/stalled":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.write(b"5\r\nfirst\r\n")
                STALL.wait(120)
            else:
                self.send(200, BODY)

        def send(self, status, body, *headers):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    with loopback(Handler) as url:
        yield url


@pytest.fixture(scope="module")
def base_url():
    with stream_server() as url:
        yield url


def summary(coverage):
    return [(e["url"].rsplit("/", 1)[1], e["status_code"], e["response_body"], e["elapsed"] > 0)
            for e in coverage.drain_interactions()]


# What the test does with the response, the same for a tracked and an untracked client, and what the
# tracked one records: (last path segment, status, response body, elapsed > 0) per exchange.
SYNC_CASES = {
    "plain get": (lambda c, u: c.get(f"{u}/pets").json()["pets"][:2], [("pets", 200, BODY, True)]),
    "gzip decoded": (lambda c, u: len(c.get(f"{u}/gzip").content), [("gzip", 200, BODY, True)]),
    "gzip twice read raw": (lambda c, u: stream(c, u, "/gzip-twice", lambda r: len(b"".join(r.iter_raw()))),
                            [("gzip-twice", 200, BODY, True)]),
    "redirect hop by hop": (lambda c, u: c.get(f"{u}/redirect", follow_redirects=True).status_code,
                            [("redirect", 302, b"", True), ("pets", 200, BODY, True)]),
    "redirect not followed": (lambda c, u: c.get(f"{u}/redirect").status_code, [("redirect", 302, b"", True)]),
    "stream read whole": (lambda c, u: stream(c, u, "/pets", lambda r: len(r.read())), [("pets", 200, BODY, True)]),
    "stream iter_raw": (lambda c, u: stream(c, u, "/pets", lambda r: len(b"".join(r.iter_raw(7)))),
                        [("pets", 200, BODY, True)]),
    "stream part of iter_bytes": (lambda c, u: stream(c, u, "/pets", lambda r: len(next(r.iter_bytes(10)))),
                                  [("pets", 200, None, True)]),
    "stream never read": (lambda c, u: stream(c, u, "/pets", lambda r: r.status_code), [("pets", 200, None, True)]),
    "endless stream": (lambda c, u: stream(c, u, "/endless", lambda r: len(next(r.iter_bytes(4096)))),
                       [("endless", 200, None, True)]),
}


def stream(client, base, path, use):
    with client.stream("GET", base + path) as response:
        return use(response)


@pytest.mark.parametrize("case", SYNC_CASES)
def test_sync_client_behaves_as_untracked_and_records_once(base_url, case):
    use, recorded = SYNC_CASES[case]
    with httpx.Client() as untracked:
        expected = use(untracked, base_url)
    coverage = bodies_map()
    with coverage.httpx.track_client(httpx.Client()) as tracked:
        assert use(tracked, base_url) == expected
    assert summary(coverage) == recorded


ASYNC_CASES = {
    "plain get": (lambda c, u: json_of(c.get(f"{u}/pets")), [("pets", 200, BODY, True)]),
    "redirect hop by hop": (lambda c, u: status_of(c.get(f"{u}/redirect", follow_redirects=True)),
                            [("redirect", 302, b"", True), ("pets", 200, BODY, True)]),
    "stream aread": (lambda c, u: astream(c, u, "/gzip", lambda r: r.aread()), [("gzip", 200, BODY, True)]),
    "stream aiter_raw": (lambda c, u: astream(c, u, "/pets", lambda r: joined(r.aiter_raw(5))),
                         [("pets", 200, BODY, True)]),
    "endless stream": (lambda c, u: astream(c, u, "/endless", lambda r: first(r.aiter_bytes(4096))),
                       [("endless", 200, None, True)]),
}


async def json_of(awaitable):
    return (await awaitable).json()["pets"][:2]


async def status_of(awaitable):
    return (await awaitable).status_code


async def joined(chunks):
    return b"".join([chunk async for chunk in chunks])


async def first(chunks):
    async for chunk in chunks:
        return len(chunk)


async def astream(client, base, path, use):
    async with client.stream("GET", base + path) as response:
        return await use(response)


@pytest.mark.parametrize("case", ASYNC_CASES)
def test_async_client_behaves_as_untracked_and_records_once(base_url, case):
    use, recorded = ASYNC_CASES[case]

    async def run(track):
        async with httpx.AsyncClient() as client:
            return await use(track(client), base_url)

    expected = asyncio.run(run(lambda client: client))
    coverage = bodies_map()
    assert asyncio.run(run(coverage.httpx.track_client)) == expected
    assert summary(coverage) == recorded


def test_request_that_raises_records_nothing_and_raises_the_same(base_url):
    coverage = bodies_map()
    with coverage.httpx.track_client(httpx.Client(max_redirects=0)) as client:
        with pytest.raises(httpx.ConnectError):
            client.get("http://127.0.0.1:9/pets", timeout=5)
        with pytest.raises(httpx.TooManyRedirects):
            client.get(f"{base_url}/redirect", follow_redirects=True)
    # The refused redirect's own response was closed by the client: it is recorded, nothing else.
    assert [(e["status_code"], e["response_body"]) for e in coverage.drain_interactions()] == [(302, b"")]


def test_manually_installed_async_hook_serves_an_async_client(base_url):
    coverage = bodies_map()
    hook = coverage.httpx.async_response_hook()
    assert type(hook).__name__ == "AsyncResponseHook"

    async def run():
        async with httpx.AsyncClient(event_hooks={"response": [hook]}) as client:
            return (await client.get(f"{base_url}/pets")).status_code

    assert asyncio.run(run()) == 200
    assert summary(coverage) == [("pets", 200, BODY, True)]


# requests calls its hook once per response, redirects included; a streamed body is the test's.
REQUESTS_CASES = {
    "plain get": (lambda s, u: s.get(f"{u}/pets").json()["pets"][:2], [("pets", 200, BODY, True)]),
    "gzip decoded": (lambda s, u: len(s.get(f"{u}/gzip").content), [("gzip", 200, BODY, True)]),
    "redirect hop by hop": (lambda s, u: s.get(f"{u}/redirect").status_code,
                            [("redirect", 302, b"", True), ("pets", 200, BODY, True)]),
    "stream raw": (lambda s, u: len(s.get(f"{u}/pets", stream=True).raw.read()), [("pets", 200, None, True)]),
    "endless stream": (lambda s, u: len(next(s.get(f"{u}/endless", stream=True).iter_content(4096))),
                       [("endless", 200, None, True)]),
}


@pytest.mark.parametrize("case", REQUESTS_CASES)
def test_requests_session_behaves_as_untracked_and_records_once(base_url, case):
    use, recorded = REQUESTS_CASES[case]
    with requests.Session() as untracked:
        expected = use(untracked, base_url)
    coverage = bodies_map()
    with coverage.requests.track_session(requests.Session()) as tracked:
        assert use(tracked, base_url) == expected
        with pytest.raises(requests.ConnectionError):
            tracked.get("http://127.0.0.1:9/pets", timeout=5)
    assert summary(coverage) == recorded


def test_tracking_twice_records_once_per_map(base_url):
    coverage, other = bodies_map(), bodies_map()
    session = coverage.requests.track_session(coverage.requests.track_session(requests.Session()))
    with other.requests.track_session(session):
        session.get(f"{base_url}/pets")
    with coverage.httpx.track_client(coverage.httpx.track_client(httpx.Client())) as client:
        other.httpx.track_client(client)
        stream(client, base_url, "/pets", lambda r: r.read())

    async def run():
        async with coverage.httpx.track_client(coverage.httpx.track_client(httpx.AsyncClient())) as client:
            await client.get(f"{base_url}/gzip")

    asyncio.run(run())
    assert summary(coverage) == [("pets", 200, BODY, True)] * 2 + [("gzip", 200, BODY, True)]
    assert summary(other) == [("pets", 200, BODY, True)] * 2


class NoRequestAdapter(requests.adapters.BaseAdapter):
    """A test double of an adapter: answers every request itself and leaves `response.request` unset."""

    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code, response._content, response.url = 200, BODY, request.url
        response.headers["Content-Type"] = "application/json"
        return response

    def close(self):
        pass


def seen_by(calls):
    def hook(response, *args, **kwargs):
        calls.append(response.status_code)
    return hook


def raises_on(calls):
    def hook(response, *args, **kwargs):
        calls.append("raised")
        raise LookupError("the user's hook")
    return hook


# What a suite does with a session's hooks and adapters; each returns (result, the user's hook calls).
def per_call_hooks(session, base):
    calls = []
    return session.get(f"{base}/redirect", hooks={"response": [seen_by(calls)]}).status_code, calls


def single_callable_hook(session, base):
    calls = []
    return session.get(f"{base}/pets", hooks={"response": seen_by(calls)}).status_code, calls


def reassigned_hooks(session, base):
    calls = []
    session.hooks = {"response": [seen_by(calls)]}
    return session.get(f"{base}/pets").status_code, calls


def adapter_without_request(session, base):
    session.mount(base, NoRequestAdapter())
    return session.get(f"{base}/pets").json()["pets"][:2], []


def raising_hook_before(session, base):
    calls = []
    session.hooks["response"].insert(0, raises_on(calls))
    with pytest.raises(LookupError, match="the user's hook"):
        session.get(f"{base}/pets")
    return None, calls


def raising_hook_after(session, base):
    calls = []
    session.hooks["response"].append(raises_on(calls))
    with pytest.raises(LookupError, match="the user's hook"):
        session.get(f"{base}/pets")
    return None, calls


SESSION_HOOK_CASES = {
    "per-call hooks, redirect followed": (per_call_hooks, [("redirect", 302, b"", True),
                                                           ("pets", 200, BODY, True)]),
    "per-call single callable": (single_callable_hook, [("pets", 200, BODY, True)]),
    "hooks reassigned after tracking": (reassigned_hooks, [("pets", 200, BODY, True)]),
    "adapter that sets no request": (adapter_without_request, [("pets", 200, BODY, True)]),
    # Whatever the order of the user's hooks, an exchange whose response came back is recorded.
    "a user's hook raises, first": (raising_hook_before, [("pets", 200, BODY, True)]),
    "a user's hook raises, last": (raising_hook_after, [("pets", 200, BODY, True)]),
}


@pytest.mark.parametrize("case", SESSION_HOOK_CASES)
def test_session_hooks_and_adapters_as_untracked(base_url, case):
    use, recorded = SESSION_HOOK_CASES[case]
    with requests.Session() as untracked:
        expected = use(untracked, base_url)
    coverage = bodies_map()
    with coverage.requests.track_session(requests.Session()) as tracked:
        assert use(tracked, base_url) == expected
    assert summary(coverage) == recorded


def noting(calls, tag):
    def hook(response, *args, **kwargs):
        calls.append(tag)
    return hook


class HookList(list):
    pass


class HookDict(dict):
    pass


# A prepared request's hooks set by hand, in the other shapes requests dispatches (a session's hooks
# always reach a request as a plain list): `mine` is the map's own hook (None untracked).
HAND_SET_HOOKS = {
    "a single callable": lambda mine, calls: {"response": noting(calls, "a")},
    "a tuple holding the map's hook": lambda mine, calls: {
        "response": tuple(h for h in (noting(calls, "a"), mine, noting(calls, "b")) if h is not None)},
    "a list subclass": lambda mine, calls: {"response": HookList([noting(calls, "a"), noting(calls, "b")])},
    "a dict subclass": lambda mine, calls: HookDict(response=[noting(calls, "a"), noting(calls, "b")]),
    "no response hooks": lambda mine, calls: {},
}


@pytest.mark.parametrize("shape", HAND_SET_HOOKS)
@pytest.mark.parametrize("path, recorded", [("/pets", [("pets", 200, BODY, True)]),
                                            ("/redirect", [("redirect", 302, b"", True), ("pets", 200, BODY, True)])])
def test_hooks_set_by_hand_on_a_prepared_request(base_url, shape, path, recorded):
    def send(session, mine):
        calls = []
        request = session.prepare_request(requests.Request("GET", base_url + path))
        hooks = request.hooks = HAND_SET_HOOKS[shape](mine, calls)
        listed = hooks.get("response")
        status = session.send(request).status_code
        assert request.hooks is hooks and hooks.get("response") is listed
        return status, calls

    with requests.Session() as untracked:
        expected = send(untracked, None)
    coverage = bodies_map()
    with coverage.requests.track_session(requests.Session()) as tracked:
        assert send(tracked, coverage.requests.response_hook()) == expected
    assert summary(coverage) == recorded


# How a session comes to hold a map's hook without track_session: it is tracked as track_session does.
def hand_installed(coverage):
    session = requests.Session()
    session.hooks["response"].append(coverage.requests.response_hook())
    return session


def state_taken_over(coverage):
    state = coverage.requests.track_session(requests.Session()).__getstate__()
    session = requests.Session()
    session.__setstate__(state)
    return session


HOOKS_ARRIVING = {"hand-installed response_hook()": hand_installed, "a tracked session's state": state_taken_over}


# A hand-installed hook ties its session to the map from the session's first send on: hooks reassigned
# before it take the hook away with them.
HOOK_ARRIVAL_CASES = [(arrival, case) for arrival in HOOKS_ARRIVING
                      for case in ("per-call hooks, redirect followed", "hooks reassigned after tracking",
                                   "a user's hook raises, last")
                      if (arrival, case) != ("hand-installed response_hook()", "hooks reassigned after tracking")]


@pytest.mark.parametrize("arrival, case", HOOK_ARRIVAL_CASES)
def test_a_session_holding_a_maps_hook_is_tracked_as_by_track_session(base_url, arrival, case):
    use, recorded = SESSION_HOOK_CASES[case]
    with requests.Session() as untracked:
        expected = use(untracked, base_url)
    coverage = bodies_map()
    with HOOKS_ARRIVING[arrival](coverage) as session:
        # A pickled session loads untracked (the map's hook does nothing there), as a tracked one does.
        with pickle.loads(pickle.dumps(session)) as loaded:
            assert use(loaded, base_url) == expected
        assert use(session, base_url) == expected
    assert summary(coverage) == recorded


def test_client_event_hooks_reassigned_or_raising_as_untracked(base_url):
    def run(client):
        calls = []
        client.event_hooks = {"response": [seen_by(calls)]}
        first = client.get(f"{base_url}/pets").status_code
        client.event_hooks = {"response": [raises_on(calls)]}
        with pytest.raises(LookupError, match="the user's hook"):
            client.get(f"{base_url}/pets")
        return first, calls

    with httpx.Client() as untracked:
        expected = run(untracked)
    coverage = bodies_map()
    with coverage.httpx.track_client(httpx.Client()) as tracked:
        assert run(tracked) == expected
    # The exchange a user's hook failed was closed unread: recorded without its body.
    assert summary(coverage) == [("pets", 200, BODY, True), ("pets", 200, None, True)]


def test_a_stream_closed_from_another_thread_closes_while_its_reader_waits(base_url):
    # The server holds the rest of /stalled back until the closes have returned: a close that waited
    # for the reading thread would never return.
    coverage = bodies_map()
    closed = []
    try:
        for client in (httpx.Client(), coverage.httpx.track_client(httpx.Client())):
            with client, client.stream("GET", f"{base_url}/stalled") as response:
                chunks = response.iter_raw()
                assert next(chunks) == b"first"
                reading = threading.Thread(target=drain_quietly, args=(chunks,), daemon=True)
                reading.start()
                closer = threading.Thread(target=response.close, daemon=True)
                closer.start()
                closer.join(60)  # a guard against a hang, not a measure of time
                closed.append(not closer.is_alive())
    finally:
        STALL.set()
    assert closed == [True, True]
    assert summary(coverage) == [("stalled", 200, None, True)]


def drain_quietly(chunks):
    with contextlib.suppress(Exception):
        for _ in chunks:
            pass


@pytest.mark.parametrize("path", ["/bomb", "/bomb-twice"])
def test_a_body_that_inflates_past_the_cap_is_recorded_without_it(base_url, path):
    # Read raw, the test never inflates the body; the recorder inflates at most its cap of any layer.
    coverage = bodies_map()
    gzip_bomb()  # made once, before any client waits for it
    with httpx.Client(timeout=60) as untracked:
        expected = stream(untracked, base_url, path, lambda r: len(b"".join(r.iter_raw())))
    with coverage.httpx.track_client(httpx.Client(timeout=60)) as client:
        tracemalloc.start()
        try:
            assert stream(client, base_url, path, lambda r: len(b"".join(r.iter_raw()))) == expected
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
    assert summary(coverage) == [(path[1:], 200, None, True)]
    assert expected < BOMB_SIZE / 100 and peak < 32 << 20


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


@pytest.mark.parametrize("path, described", [("/big", True), ("/big/undescribed", False)])
def test_a_streamed_download_is_kept_once_and_only_where_a_body_counts(base_url, path, described):
    coverage = bodies_map()
    with coverage.httpx.track_client(httpx.Client()) as client, client.stream("GET", base_url + path) as response:
        start = resident_bytes()
        growth = 0
        for chunk in response.iter_bytes():
            growth = max(growth, resident_bytes() - start)
    [entry] = coverage.drain_interactions()
    assert (entry["response_body"] is not None) == described
    if described:
        assert len(entry["response_body"]) == BIG_SIZE
    # One copy where a model could count the body, none elsewhere (it held three before).
    assert growth < (1.5 * BIG_SIZE if described else BIG_SIZE / 4)


def test_an_interrupt_while_the_recorder_decodes_reaches_the_test(base_url, monkeypatch):
    # The test reads raw; the recorder decodes at the close, and an interrupt there is the test's.
    def interrupted(self, data):
        raise KeyboardInterrupt

    monkeypatch.setattr(httpx._decoders.GZipDecoder, "decode", interrupted)
    with httpx.Client() as untracked, pytest.raises(KeyboardInterrupt):
        stream(untracked, base_url, "/gzip", lambda r: r.read())
    coverage = bodies_map()
    with coverage.httpx.track_client(httpx.Client()) as client, pytest.raises(KeyboardInterrupt):
        stream(client, base_url, "/gzip", lambda r: b"".join(r.iter_raw()))


COPIES = {"copy": copy.copy, "deepcopy": copy.deepcopy, "pickle": lambda session: pickle.loads(pickle.dumps(session))}


@pytest.mark.parametrize("how", COPIES)
def test_a_copied_session_behaves_as_untracked_and_records_into_the_same_map(base_url, how):
    def run(session):
        calls = []
        with COPIES[how](session) as copied:
            # Per-call hooks on the copy: it is tracked through its own send, not the original's.
            return copied.get(f"{base_url}/pets", hooks={"response": [seen_by(calls)]}).json(), calls

    expected = run(requests.Session())
    coverage = bodies_map()
    original = coverage.requests.track_session(requests.Session())
    assert run(original) == expected
    # A pickled session loads untracked: the map stays in this process.
    assert summary(coverage) == ([] if how == "pickle" else [("pets", 200, BODY, True)])
