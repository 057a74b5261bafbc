"""requests and httpx integration against a loopback server: installing hooks on sessions and clients,
what a hook records, the asynchronous hook's awaitable, and the refusals of the tracking calls."""
import asyncio
import datetime
import io
import json
import os
import struct

import httpx
import pytest
import requests
import requests.adapters

import lumivore_plainfold as m
from recording_objects import (Traced, bodies_map, buffering_map, closed_response,
                               calls_while_held, pet_server, held_map,
                               served_after_the_held_batch)


@pytest.fixture(scope="module")
def base_url():
    with pet_server() as url:
        yield url


# ---- requests

def test_tracked_session_records_every_response(base_url):
    coverage = buffering_map()
    with requests.Session() as session:
        assert coverage.requests.track_session(session) is session
        assert [type(hook).__name__ for hook in session.hooks["response"]] == ["ResponseHook"]
        session.get(f"{base_url}/pets/1?x=1", headers={"X-Token": "t"}, timeout=10)
        session.post(f"{base_url}/pets", json={"name": "rex"}, timeout=10)
    first, second = coverage.drain_interactions()
    assert (first["method"], first["url"], first["body"], first["status_code"]) == \
        ("GET", f"{base_url}/pets/1?x=1", None, 200)
    assert first["headers"]["X-Token"] == "t"
    assert json.loads(first["response_body"]) == {"path": "/pets/1?x=1"}
    assert first["response_headers"]["Content-Type"] == "application/json"
    assert 0 <= first["elapsed"] < 10
    assert (second["method"], second["body"], second["status_code"], second["response_body"]) == \
        ("POST", b'{"name": "rex"}', 201, b'{"name": "rex"}')


def test_track_session_hook_lists():
    coverage = buffering_map()
    session = requests.Session()
    session.hooks = {"request": []}
    coverage.requests.track_session(session)
    assert list(session.hooks) == ["request", "response"] and len(session.hooks["response"]) == 1
    existing = lambda response, **kwargs: None  # noqa: E731
    session = requests.Session()
    session.hooks = {"response": [existing]}
    coverage.requests.track_session(session)
    assert session.hooks["response"][0] is existing and len(session.hooks["response"]) == 2
    session = requests.Session()
    session.hooks = {"response": (existing,)}
    with pytest.raises(TypeError, match="^Session response hooks must be a list$"):
        coverage.requests.track_session(session)
    assert session.hooks == {"response": (existing,)}
    session.hooks = [("response", [])]
    with pytest.raises(TypeError, match="^Session hooks must be a dictionary$"):
        coverage.requests.track_session(session)


def test_track_session_refuses_look_alikes():
    coverage = buffering_map()
    look_alike = Traced([], "session", hooks={"response": []})
    with pytest.raises(TypeError, match=r"^Expected a `requests.Session` instance$"):
        coverage.requests.track_session(look_alike)


class OwnSeconds(datetime.timedelta):
    def total_seconds(self):
        return 7.25


# The elapsed times a recording takes as total_seconds() gives them: rounding at the last microsecond,
# below zero, past 2**53 microseconds and at the largest timedelta, and a subclass that counts its own.
ELAPSED_CASES = [datetime.timedelta(0), datetime.timedelta(seconds=1, microseconds=1), datetime.timedelta(microseconds=-1),
                 datetime.timedelta(days=-3, seconds=5, microseconds=7), datetime.timedelta(days=104_249, seconds=85_000),
                 datetime.timedelta(days=200_000, microseconds=1), datetime.timedelta.max, OwnSeconds(seconds=1)]


@pytest.mark.parametrize("elapsed", ELAPSED_CASES, ids=str)
def test_recorded_elapsed_is_total_seconds(elapsed):
    coverage = buffering_map()
    request = requests.Request("GET", "http://api.test/pets").prepare()
    response = requests.Response()
    response.request, response.status_code, response._content, response.elapsed = request, 200, b"{}", elapsed
    coverage.requests.record(request, response)
    coverage.requests.response_hook()(response)
    answer = closed_response()
    answer.elapsed = elapsed
    coverage.httpx.record(answer.request, answer)
    as_recorded = struct.unpack("f", struct.pack("f", elapsed.total_seconds()))[0]
    assert [entry["elapsed"] for entry in coverage.drain_interactions()] == [as_recorded] * 3


def test_response_hook_arguments():
    coverage = buffering_map()
    hook = coverage.requests.response_hook()
    request = requests.Request("GET", "http://api.test/pets", headers={"A": "1"}).prepare()
    response = requests.Response()
    response.request, response.status_code, response._content = request, 200, b"{}"
    response.elapsed = datetime.timedelta(milliseconds=500)
    assert hook(response, timeout=3, verify=True, proxies={}) is None
    hook(response, 12.5)
    hook(response=response, timestamp=None)
    with pytest.raises(TypeError):
        hook(response, 1.0, 2)
    with pytest.raises(TypeError):
        hook()
    with pytest.raises(AttributeError):
        hook(object())
    entries = coverage.drain_interactions()
    assert len(entries) == 3 and entries[1]["timestamp"] == 12.5
    assert (entries[0]["headers"], entries[0]["elapsed"], entries[0]["response_body"]) == ({"A": "1"}, 0.5, b"{}")


def test_hook_on_a_map_held_by_another_thread_waits_for_it(base_url):
    coverage = held_map()
    with requests.Session() as session:
        coverage.requests.track_session(session)
        [result] = calls_while_held(coverage, [lambda: session.get(f"{base_url}/pets", timeout=60)])
    assert result.status_code == 200
    assert served_after_the_held_batch(coverage.drain_interactions()) == [f"{base_url}/pets"]


# A recording map counts a tracked session's exchange when its batch is recorded, from what the hook held
# of it: changing the request and response afterwards changes nothing that is counted.
ITEMS = {
    "openapi": "3.0.0",
    "info": {"title": "Items", "version": "1.0"},
    "paths": {"/items": {
        "post": {
            "parameters": [{"name": "X-Token", "in": "header", "schema": {"type": "string", "maxLength": 3}}],
            "requestBody": {"content": {"application/json": {"schema": {
                "type": "object", "required": ["name"], "properties": {"name": {"type": "string"}}}}}},
            "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {
                "type": "object", "properties": {"name": {"type": "string", "minLength": 2}}}}}}},
        },
        "get": {"parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 9}}],
                "responses": {"200": {"description": "ok"}}},
    }},
}


class EchoAdapter(requests.adapters.BaseAdapter):
    """Answers in process with the request's own body (none for a GET) as JSON."""

    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code = 200
        response.headers["Content-Type"] = "application/json"
        body = request.body
        response._content = b"{}" if body is None else bytes(body.encode() if isinstance(body, str) else body)
        response.request, response.url = request, request.url
        return response

    def close(self):
        pass


def sent_items(session):
    """Calls of each kind a hook may hold or must read at once: bytes and str bodies, bytes header values,
    a query without a body, a bytearray body and a header value of another type (read at once)."""
    url = "http://api.test/items"
    responses = [
        session.post(url, data=b'{"name": "rex"}', headers={"Content-Type": "application/json", "X-Token": "abc"}),
        session.post(url, data='{"name": "a"}', headers={"Content-Type": "application/json", "X-Token": b"toolong"}),
        session.get(url + "?limit=12"),
        session.post(url, data=bytearray(b'{"tag": 1}'), headers={"Content-Type": "application/json"}),
    ]
    prepared = requests.Request("POST", url, data=b'{"name": "bo"}',
                                headers={"Content-Type": "application/json"}).prepare()
    prepared.headers["X-Count"] = 5
    responses.append(session.send(prepared))
    return responses


def test_a_held_exchange_counts_as_the_call_sent_and_received_it():
    counted = []
    for change_afterwards in (False, True):
        coverage = m.CoverageMap.from_dict(ITEMS, buffering=False)
        with requests.Session() as session:
            session.mount("http://api.test", EchoAdapter())
            coverage.requests.track_session(session)
            for response in sent_items(session):
                if change_afterwards:
                    sent = response.request
                    sent.method, sent.url, sent.body = "DELETE", "http://other.test/x", b"{"
                    sent.headers["X-Token"], sent.headers["Content-Type"] = "changed", "text/plain"
                    response._content, response.status_code = b"not json", 500
                    response.headers["Content-Type"] = "text/plain"
        counted.append(without_times(
            (coverage.operation_reports(), coverage.uncovered_keywords(), coverage.statistic())))
    assert counted[0][0][0]["hits"] + counted[0][0][1]["hits"] == 5
    assert counted[1] == counted[0]


def hooked_cases():
    """Fresh (request, response) pairs for a session's hook: what it holds (bytes and str header values, a
    str body, a body read through `content`, none at all) and a URL the parser refuses with a status
    that cannot be read, which records nothing and fails nothing."""
    def pair(method, url, status=200, content=b'{"name": "rex"}', **request):
        prepared = requests.Request(method, "http://api.test/items", **request).prepare()
        prepared.url = url
        response = requests.Response()
        response.request, response.status_code = prepared, status
        response.headers["Content-Type"] = "application/json"
        if isinstance(content, io.BytesIO):
            response.raw = content
        else:
            response._content = content
        return prepared, response

    json_type = {"Content-Type": "application/json"}
    return [
        pair("POST", "http://api.test/items", data=b'{"name": "rex"}', headers={**json_type, "X-Token": b"ab"}),
        pair("POST", "http://api.test/items", data='{"name": "\u20ac"}', headers={**json_type, "X-Token": "\u20ac"}),
        pair("POST", "http://api.test/items", content=io.BytesIO(b'{"name": "x"}'), data=b"{}", headers=json_type),
        pair("GET", "http://api.test/items?limit=3", content=None),
        pair("GET", "http://exa mple.test/items", status=None),
    ]


def test_a_held_exchange_counts_as_one_read_at_once():
    # A hook given a timestamp reads the exchange at once; without one it holds what it can.
    counted = []
    for timestamp in (None, 1.0):
        coverage = m.CoverageMap.from_dict(ITEMS, buffering=False)
        hook = coverage.requests.response_hook()
        for _, response in hooked_cases():
            assert hook(response, timestamp) is None
        counted.append(without_times(
            (coverage.operation_reports(), coverage.uncovered_keywords(), coverage.statistic())))
    assert counted[1] == counted[0]
    assert [report["hits"] for report in counted[0][0]] == [1, 3]


def without_times(value):
    """A report without what the clock decides: first-seen times and the elapsed times measured."""
    if isinstance(value, dict):
        return {k: without_times(v) for k, v in value.items()
                if k not in ("timeline", "elapsed_total_seconds", "avg_elapsed_ms")}
    if isinstance(value, (list, tuple)):
        return [without_times(v) for v in value]
    return value


# ---- request bodies a client streams: recorded as sent, the caller's objects as untracked

def chunks():
    yield b"ab"
    yield b"cd"


async def async_chunks():
    yield b"as"
    yield b"ync"


def at_offset(data, offset=2, text=False):
    """A seekable file positioned after its first `offset` units: a client sends the rest."""
    source = io.StringIO(data) if text else io.BytesIO(data)
    source.read(offset)
    return source


def pipe():
    """A file that cannot be read twice: the read end of a pipe holding b"piped"."""
    reading, writing = os.pipe()
    os.write(writing, b"piped")
    os.close(writing)
    return os.fdopen(reading, "rb")


# Each posts `body` with an untracked client, or one tracked into `coverage`, and gives what the test
# sees: the echoed body, and for requests whether the request holds the caller's body again.
def requests_post(base, body, coverage=None):
    with requests.Session() as session:
        if coverage is not None:
            coverage.requests.track_session(session)
        response = session.post(f"{base}/pets", data=body, timeout=10)
    return response.content, response.request.body is body


def httpx_post(base, body, coverage=None):
    with httpx.Client() as client:
        if coverage is not None:
            coverage.httpx.track_client(client)
        return client.post(f"{base}/pets", content=body, timeout=10).content


def async_httpx_post(base, body, coverage=None):
    async def run():
        async with httpx.AsyncClient() as client:
            if coverage is not None:
                coverage.httpx.track_client(client)
            return (await client.post(f"{base}/pets", content=body, timeout=10)).content
    return asyncio.run(run())


# client, what makes the body, what is recorded as the request body.
STREAMED_BODIES = {
    "requests, generator": (requests_post, chunks, b"abcd"),
    "requests, iterator": (requests_post, lambda: iter([b"ab", "cd", bytearray(b"ef")]), b"abcdef"),
    "requests, binary file part-read": (requests_post, lambda: at_offset(b"xyz-file"), b"z-file"),
    "requests, text file": (requests_post, lambda: at_offset("text-file", text=True), b"xt-file"),
    "requests, pipe": (requests_post, pipe, None),
    "httpx, generator": (httpx_post, chunks, b"abcd"),
    "httpx, iterator": (httpx_post, lambda: iter([b"ab", b"cd"]), b"abcd"),
    # httpx declares a file's whole length, so a file it sends is read from its start.
    "httpx, binary file": (httpx_post, lambda: at_offset(b"xyz-file", 0), b"xyz-file"),
    "httpx async, generator": (async_httpx_post, async_chunks, b"async"),
}


@pytest.mark.parametrize("case", STREAMED_BODIES)
def test_a_streamed_request_body_is_recorded_as_sent(base_url, case):
    post, make, recorded = STREAMED_BODIES[case]

    def sent(coverage=None):
        body = make()
        outcome = post(base_url, body, coverage)
        return outcome, body.tell() if hasattr(body, "seekable") and body.seekable() else None

    expected = sent()
    coverage = buffering_map()
    # The same bytes go out, the caller's body is its own again and a file stands where the send left it.
    assert sent(coverage) == expected
    [entry] = coverage.drain_interactions()
    assert (entry["method"], entry["body"]) == ("POST", recorded)


# ---- httpx

def test_tracked_client_records_with_a_sync_hook(base_url):
    coverage = bodies_map()
    with httpx.Client() as client:
        assert coverage.httpx.track_client(client) is client
        assert [type(hook).__name__ for hook in client.event_hooks["response"]] == ["SyncResponseHook"]
        client.post(f"{base_url}/pets", content=b"abc", headers={"Content-Type": "text/plain"}, timeout=10)
    [entry] = coverage.drain_interactions()
    assert (entry["method"], entry["url"], entry["body"], entry["status_code"], entry["response_body"]) == \
        ("POST", f"{base_url}/pets", b"abc", 201, b"abc")
    assert entry["headers"]["content-type"] == "text/plain" and entry["elapsed"] > 0


def test_tracked_async_client_records_when_the_hook_is_awaited(base_url):
    coverage = bodies_map()

    async def run():
        async with httpx.AsyncClient() as client:
            coverage.httpx.track_client(client)
            assert [type(hook).__name__ for hook in client.event_hooks["response"]] == ["AsyncResponseHook"]
            response = await client.get(f"{base_url}/pets/2", timeout=10)
            assert response.json() == {"path": "/pets/2"}

    asyncio.run(run())
    [entry] = coverage.drain_interactions()
    # Recorded when the client has read the body and closed the response.
    assert (entry["url"], entry["status_code"], entry["response_body"]) == \
        (f"{base_url}/pets/2", 200, b'{"path": "/pets/2"}')
    assert entry["elapsed"] > 0


def test_track_client_refusals():
    coverage = buffering_map()
    with pytest.raises(TypeError, match=r"^Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`$"):
        coverage.httpx.track_client(requests.Session())
    client = httpx.Client()
    client._event_hooks = {"response": ()}
    with pytest.raises(TypeError, match="^Client response hooks must be a list$"):
        coverage.httpx.track_client(client)
    client._event_hooks = [("response", [])]
    with pytest.raises(TypeError, match="^Client event_hooks must be a dictionary$"):
        coverage.httpx.track_client(client)
    client._event_hooks = {}
    coverage.httpx.track_client(client)
    assert len(client.event_hooks["response"]) == 1
    client.close()


class SubClient(httpx.Client):
    pass


class RequestOfItsOwn(httpx.Response):
    """A response whose `request` is not the one it keeps."""

    @property
    def request(self):
        return httpx.Request("GET", "http://api.test/pets/7")

    @request.setter
    def request(self, value):
        self._request = value


# (client class, response class, URL recorded): httpx's own classes are read from what their properties
# return, a subclass through its properties.
CLIENT_CLASS_CASES = [
    (httpx.Client, httpx.Response, "http://api.test/pets"),
    (SubClient, httpx.Response, "http://api.test/pets"),
    (httpx.Client, RequestOfItsOwn, "http://api.test/pets/7"),
]


@pytest.mark.parametrize("client_class, response_class, url", CLIENT_CLASS_CASES)
def test_the_maps_hook_stays_first_and_once(client_class, response_class, url):
    coverage = buffering_map()

    def user_hook(response):
        pass

    with client_class(transport=httpx.MockTransport(lambda request: response_class(200, content=b"{}"))) as client:
        coverage.httpx.track_client(client)
        [hook] = client.event_hooks["response"]
        client.get("http://api.test/pets")
        client.get("http://api.test/pets")
        assert client.event_hooks["response"] == [hook]
        client.event_hooks = {"response": [user_hook]}
        client.get("http://api.test/pets")
        assert [type(each) for each in client.event_hooks["response"]] == [type(hook), type(user_hook)]
    assert [entry["url"] for entry in coverage.drain_interactions()] == [url] * 3


def test_hook_factories():
    plugin = buffering_map().httpx
    assert type(plugin.response_hook()).__name__ == "SyncResponseHook"
    assert type(plugin.async_response_hook()).__name__ == "AsyncResponseHook"


def async_hook_types(coverage):
    """AsyncResponseHook and AsyncResponseHookAwaitable, reached the way users reach them."""
    hook_type = type(coverage.httpx.track_client(httpx.AsyncClient()).event_hooks["response"][0])
    return hook_type, type(hook_type(coverage)(closed_response()))


def drive(awaitable):
    async def run():
        return await awaitable
    return asyncio.run(run())


def test_awaitable_records_once_and_yields_its_result():
    coverage = buffering_map()
    response = closed_response()
    hook_type, awaitable_type = async_hook_types(coverage)
    awaitable = hook_type(coverage)(response)
    assert drive(awaitable) is None
    # Finished: a further step raises as a finished coroutine does and records nothing.
    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        next(awaitable)
    assert drive(awaitable_type(coverage, response.request, response, 42)) == 42
    async def returns_none():
        return None

    for step in (next, lambda awaitable: awaitable.send(None)):
        direct = awaitable_type(coverage, response.request, response, (1, 2))
        with pytest.raises(StopIteration) as stopped:
            step(direct)
        assert stopped.value.args == ((1, 2),)
        # A None result ends as a coroutine's own iterator ends.
        with pytest.raises(StopIteration) as stopped:
            step(awaitable_type(coverage, response.request, response, None))
        coroutine = returns_none()
        with pytest.raises(StopIteration) as ended:
            step(coroutine.__await__())
        assert (stopped.value.args, stopped.value.value) == (ended.value.args, None)
    entries = coverage.drain_interactions()
    assert len(entries) == 6
    assert (entries[0]["elapsed"], entries[0]["response_body"]) == (0.5, b"{}")


class OpenResponse:
    """An httpx-shaped response that is still open."""

    def __init__(self, log, is_closed=False):
        self.log = log
        self._is_closed = is_closed
        self.status_code = 200
        self.headers = {}

    @property
    def is_closed(self):
        self.log.append("is_closed")
        return self._is_closed

    @property
    def content(self):
        self.log.append("content")
        return b"{}"

    @property
    def elapsed(self):
        self.log.append("elapsed")
        return datetime.timedelta(seconds=1)


def test_awaitable_reads_an_open_response_without_waiting_for_it():
    coverage = buffering_map()
    request = httpx.Request("POST", "http://api.test/pets", content=b"x")
    log = []
    _, awaitable_type = async_hook_types(coverage)
    drive(awaitable_type(coverage, request, OpenResponse(log), None))
    assert log == ["is_closed", "is_closed"]
    [entry] = coverage.drain_interactions()
    assert (entry["elapsed"], entry["response_body"], entry["body"]) == (0.0, None, b"x")
    with pytest.raises(TypeError):
        drive(awaitable_type(coverage, request, OpenResponse([], is_closed=1), None))


def test_awaitable_failures_leave_it_finished_and_record_nothing():
    coverage = buffering_map()
    response = closed_response()
    _, awaitable_type = async_hook_types(coverage)
    request = Traced([], "request", method="GET", url="http://api.test/pets", headers={}, read=lambda: None,
                     content=bytearray(b"x"))
    awaitable = awaitable_type(coverage, request, response, None)
    with pytest.raises(TypeError):
        drive(awaitable)
    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        next(awaitable)
    bad_method = Traced([], "request", method="FETCH")
    with pytest.raises(ValueError, match="^Invalid HTTP method: FETCH"):
        next(awaitable_type(coverage, bad_method, response, None))
    bad_status = OpenResponse([], is_closed=False)
    bad_status.status_code = 70000
    with pytest.raises(OverflowError, match="^out of range integral type conversion attempted$"):
        next(awaitable_type(coverage, response.request, bad_status, None))
    assert coverage.drain_interactions() == []


def test_async_hook_reads_the_request_at_call_time():
    coverage = buffering_map()
    hook = coverage.httpx.track_client(httpx.AsyncClient()).event_hooks["response"][0]
    with pytest.raises(AttributeError):
        hook(object())
    with pytest.raises(TypeError):
        hook(closed_response(), None)


def test_awaitable_steps_refuse_each_other():
    coverage = buffering_map()
    _, awaitable_type = async_hook_types(coverage)
    seen = []

    class Request:
        url = "http://api.test/pets"
        headers = {}
        content = None

        def read(self):
            pass

        @property
        def method(self):
            for step in (lambda: next(awaitable), lambda: iter(awaitable)):
                with pytest.raises(RuntimeError) as raised:
                    step()
                seen.append(str(raised.value))
            return "GET"

    awaitable = awaitable_type(coverage, Request(), closed_response(), None)
    assert drive(awaitable) is None
    assert seen == ["Already borrowed", "Already mutably borrowed"]
    assert len(coverage.drain_interactions()) == 1


# ---- headers: recorded as the library's own items() gives them

# (request headers, response headers) as raw pairs: names in mixed case and repeated (httpx joins the
# values, requests keeps the last), bytes beyond ASCII that make httpx decode as UTF-8 or ISO-8859-1,
# enough names to pass a short scan, and (None) an encoding set by hand.
HEADER_CASES = [
    ([(b"X-MiXed", b"a"), (b"x-rep", b"1"), (b"X-Rep", b"2"), (b"x-REP", b"3")], [(b"X-Rep", b"1"), (b"x-rep", b"2")]),
    ([(b"X-Latin", "caf\u00e9".encode("latin-1"))], [(b"X-Caf\xe9", b"\xff"), (b"X-Caf\xe9", b"v")]),
    ([(b"X-Utf", "caf\u00e9 \u2615".encode())], [(b"X-Utf", "\u00e9".encode()), (b"x-utf", b"a")]),
    ([(f"X-H{i % 20}".encode(), str(i).encode()) for i in range(45)], [(f"X-R{i}".encode(), b"v") for i in range(30)]),
    (None, [(b"X-Euro", b"\x80"), (b"X-Euro", b"\x80")]),
]


@pytest.mark.parametrize("request_pairs, response_pairs", HEADER_CASES)
def test_recorded_headers_are_the_items_of_the_clients_headers(request_pairs, response_pairs):
    coverage = buffering_map()
    by_hand = request_pairs is None
    request_pairs = [(b"X-Euro", b"\x80")] if by_hand else request_pairs

    def set_encoding(message):
        if by_hand:
            message.headers.encoding = "cp1252"

    def answer(request):
        response = httpx.Response(200, headers=response_pairs, content=b"{}")
        set_encoding(response)
        return response

    seen = []
    hooks = {"request": [set_encoding], "response": [seen.append]}
    with httpx.Client(transport=httpx.MockTransport(answer), event_hooks=hooks) as client:
        coverage.httpx.track_client(client)
        client.post("http://api.test/pets", headers=request_pairs, content=b"{}")
    [response] = seen
    coverage.httpx.record(response.request, response)

    class Adapter(requests.adapters.BaseAdapter):
        def send(self, request, **kwargs):
            response = requests.Response()
            response.status_code, response.raw, response.request = 200, io.BytesIO(b"{}"), request
            for name, value in response_pairs:
                response.headers[name.decode("latin-1")] = value.decode("latin-1")
            seen.append(response)
            return response

        def close(self):
            pass

    with requests.Session() as session:
        session.mount("http://", Adapter())
        coverage.requests.track_session(session)
        session.post("http://api.test/pets", headers={k.decode("latin-1"): v.decode("latin-1") for k, v in request_pairs},
                     data=b"{}")
    coverage.requests.record(seen[1].request, seen[1])
    # A request nothing has asked its headers' encoding yet (a client asks while it sends).
    fresh = httpx.Request("POST", "http://api.test/pets", headers=request_pairs, content=b"{}")
    set_encoding(fresh)
    coverage.httpx.record(fresh)
    entries = coverage.drain_interactions()
    assert len(entries) == 5
    for entry, response in zip(entries, [seen[0], seen[0], seen[1], seen[1]]):
        assert entry["headers"] == dict(response.request.headers.items())
        assert entry["response_headers"] == dict(response.headers.items())
    assert entries[4]["headers"] == dict(fresh.headers.items())
    if by_hand:
        assert (entries[0]["headers"]["x-euro"], entries[0]["response_headers"]["x-euro"]) == ("\u20ac", "\u20ac, \u20ac")


@pytest.mark.parametrize("encoding", ["ascii", "utf-8"])
def test_httpx_headers_fail_as_their_items_do_when_the_encoding_set_refuses_a_value(encoding):
    # Set by hand, the encoding was not picked from the values: one it refuses makes items() raise.
    request = httpx.Request("POST", "http://api.test/pets", headers=[(b"X-Bad", b"\xff")], content=b"{}")
    request.headers.encoding = encoding
    with pytest.raises(UnicodeDecodeError):
        request.headers.items()
    coverage = buffering_map()
    with pytest.raises(UnicodeDecodeError):
        coverage.httpx.record(request)
    assert coverage.drain_interactions() == []


def test_requests_headers_are_read_in_the_order_of_their_ordered_dict():
    # requests keeps its headers in an OrderedDict, whose order after move_to_end is not the order of the
    # dict beneath it. Names equal once case-folded show the order: the first spelling stays, the last
    # value wins.
    request = requests.Request("GET", "http://api.test/pets", headers={"X-Stra\u00dfe": "1", "X-Strasse": "2"}).prepare()
    request.headers._store.move_to_end("x-stra\u00dfe")
    coverage = buffering_map()
    coverage.requests.record(request, None)
    [entry] = coverage.drain_interactions()
    assert list(request.headers) == ["X-Strasse", "X-Stra\u00dfe"]
    assert entry["headers"] == {"X-Strasse": "1"}



def with_odd_key(request):
    request.headers._store[1] = ("X-One", "1")  # a store key neither str nor bytes


# Stores read another way than the usual few str keys in the dict's own order: recorded as the store
# keeps its pairs (what items() walks).
STORE_CASES = {
    "a name moved to the end": lambda request: request.headers._store.move_to_end("x-a"),
    "a key neither str nor bytes": with_odd_key,
    "many names": lambda request: request.headers.update({f"X-N{i}": str(i) for i in range(40)}),
}


@pytest.mark.parametrize("case", STORE_CASES)
def test_requests_headers_are_recorded_in_the_stores_order(case):
    request = requests.Request("GET", "http://api.test/pets", headers={"X-A": "1", "X-B": "2"}).prepare()
    STORE_CASES[case](request)
    coverage = buffering_map()
    coverage.requests.record(request, None)
    [entry] = coverage.drain_interactions()
    assert list(entry["headers"].items()) == list(request.headers._store.values())

# ---- the URL: recorded as str() of the client's URL gives it

# userinfo, a port, an IPv6 host, a query (empty too), a fragment, escapes.
URL_CASES = ["http://user:pw@api.test:8080/pets?x=1#top", "http://[::1]:8000/pets?", "https://api.test/pets/%C3%A9?q=a%20b",
             "http://api.test/pets#"]


@pytest.mark.parametrize("url", URL_CASES)
def test_recorded_url_is_the_str_of_the_clients_url(url):
    coverage = buffering_map()
    seen = []
    with httpx.Client(transport=httpx.MockTransport(lambda request: httpx.Response(200, content=b"{}")),
                      event_hooks={"response": [seen.append]}) as client:
        coverage.httpx.track_client(client)
        client.get(url)
    [response] = seen
    coverage.record(Traced([], "request", method="GET", url=str(response.request.url), headers={}, body=None), None)
    hooked, recorded = coverage.drain_interactions()
    assert hooked["url"] == recorded["url"]
