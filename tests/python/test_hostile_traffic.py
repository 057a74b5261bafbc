"""Traffic that a user's test suite can produce must never break the suite: recording it neither
crashes, hangs nor raises the internal-failure exception, and a tracked client behaves as an
untracked one. Former faults found by fuzzing, minimised."""
import asyncio
import io
import json
import threading
import warnings

import httpx
import pytest
import requests
import requests.adapters

import django_app
import lumivore_plainfold as m
from conftest import PETSTORE, reply, serve
from recording_objects import pet_server


def buffering_map():
    return m.CoverageMap.from_dict(PETSTORE, buffering=True)


# ---- httpx responses whose elapsed time was never set

def mock_transport():
    # A response built with its content is read (and closed) before any client binds its stream, so
    # httpx never sets its elapsed time: reading `elapsed` raises RuntimeError.
    return httpx.MockTransport(lambda request: httpx.Response(200, json={"a": 1}))


def test_httpx_mock_transport_sync_client():
    coverage = buffering_map()
    client = coverage.httpx.track_client(httpx.Client(transport=mock_transport()))
    assert client.get("http://api.test/pets").json() == {"a": 1}
    [entry] = coverage.drain_interactions()
    assert (entry["status_code"], entry["elapsed"], entry["response_body"]) == (200, 0.0, b'{"a":1}')


def test_httpx_mock_transport_async_client():
    coverage = buffering_map()

    async def run():
        async with httpx.AsyncClient(transport=mock_transport()) as client:
            coverage.httpx.track_client(client)
            return (await client.get("http://api.test/pets")).json()

    assert asyncio.run(run()) == {"a": 1}
    [entry] = coverage.drain_interactions()
    assert (entry["status_code"], entry["elapsed"], entry["response_body"]) == (200, 0.0, b'{"a":1}')


# ---- requests from several threads through one tracked client

def test_threads_sharing_a_tracked_client_all_record():
    coverage = buffering_map()
    body = b"[" + b",".join(b'{"a":%d}' % i for i in range(500)) + b"]"
    transport = httpx.MockTransport(lambda request: httpx.Response(200, content=body))
    client = coverage.httpx.track_client(httpx.Client(transport=transport))
    barrier = threading.Barrier(8)
    failures = []

    def worker():
        barrier.wait()
        for _ in range(100):
            try:
                client.get("http://api.test/pets/1")
            except BaseException as error:  # noqa: BLE001 (the internal failure is a BaseException)
                failures.append(error)

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert len(coverage.drain_interactions()) == 800


# ---- Django views that stream their response

def stream_view(request):
    from django.http import StreamingHttpResponse
    return StreamingHttpResponse(iter([b"a", b"b"]))


def file_view(request):
    from django.http import FileResponse
    return FileResponse(io.BytesIO(b"xyz"))


def streaming_urls():
    from django.urls import path
    return [path("stream", stream_view), path("file", file_view)]


def test_django_client_streaming_responses_are_recorded_without_body():
    django_app.setup()
    from django.test import Client, override_settings

    class Urls:
        urlpatterns = streaming_urls()

    coverage = buffering_map()
    client = Client()
    coverage.django.track_client(client)
    with override_settings(ROOT_URLCONF=Urls):
        contents = [b"".join(client.get(path).streaming_content) for path in ("/stream", "/file")]
    assert contents == [b"ab", b"xyz"]
    assert [(e["url"], e["status_code"], e["response_body"]) for e in coverage.drain_interactions()] == [
        ("http://testserver/stream", 200, None), ("http://testserver/file", 200, None)]


# ---- request bodies that were streamed out: recorded as they went out

def chunks():
    yield b"{"
    yield b"}"


def test_requests_session_streamed_and_bytes_like_bodies():
    coverage = buffering_map()
    bodies = [io.BytesIO(b"{}"), chunks(), bytearray(b"{}"), memoryview(b"{}")]
    with pet_server() as base, requests.Session() as session:
        coverage.requests.track_session(session)
        statuses = [session.post(f"{base}/pets", data=body, headers={"Content-Length": "2"}).status_code
                    for body in bodies]
    assert statuses == [201] * 4
    assert [entry["body"] for entry in coverage.drain_interactions()] == [b"{}"] * 4


def test_httpx_clients_streamed_request_bodies():
    coverage = buffering_map()
    length = {"Content-Length": "2"}

    async def async_chunks():
        yield b"{"
        yield b"}"

    async def run_async(base):
        async with httpx.AsyncClient() as client:
            coverage.httpx.track_client(client)
            return (await client.post(f"{base}/pets", content=async_chunks(), headers=length)).status_code

    with pet_server() as base:
        with httpx.Client() as client:
            coverage.httpx.track_client(client)
            assert client.post(f"{base}/pets", content=chunks(), headers=length).status_code == 201
        assert asyncio.run(run_async(base)) == 201
    assert [entry["body"] for entry in coverage.drain_interactions()] == [b"{}", b"{}"]


# ---- methods and URLs the client libraries send but this system cannot record

class AnsweringAdapter(requests.adapters.BaseAdapter):
    """A transport adapter that answers every request itself, as the mocking libraries do."""

    def send(self, request, **kwargs):
        response = requests.Response()
        response.status_code, response.raw, response.request, response.url = 200, io.BytesIO(b"{}"), request, request.url
        return response

    def close(self):
        pass


UNRECORDABLE = [("GET", "http://[fe80::1%25eth0]/pets"), ("GET", "http://a%20b/pets")]
UNKNOWN_METHOD = ("PURGE", "http://api.test/pets")


def test_unrecordable_requests_pass_through_the_hooks():
    coverage = buffering_map()
    with requests.Session() as session:
        session.mount("http://", AnsweringAdapter())
        coverage.requests.track_session(session)
        sent = UNRECORDABLE + [UNKNOWN_METHOD]
        assert [session.request(*request).status_code for request in sent] == [200] * 3
    transport = httpx.MockTransport(lambda request: httpx.Response(200))
    with httpx.Client(transport=transport) as client:
        coverage.httpx.track_client(client)
        sent = UNRECORDABLE + [UNKNOWN_METHOD]
        assert [client.request(*request).status_code for request in sent] == [200] * 3

    async def run_async():
        async with httpx.AsyncClient(transport=transport) as client:
            coverage.httpx.track_client(client)
            return [(await client.request(*request)).status_code for request in UNRECORDABLE + [UNKNOWN_METHOD]]

    assert asyncio.run(run_async()) == [200] * 3
    assert coverage.drain_interactions() == []


# ---- requests: bytes header values, and responses asked for with stream=True

def test_requests_session_bytes_headers_and_unread_streamed_responses():
    def answer(handler):
        if handler.path == "/undecodable":
            reply(handler, 200, b"not gzip", [("Content-Encoding", "gzip")])
        else:
            reply(handler, 200, b'{"a":1}', [("Content-Type", "application/json")])

    coverage = buffering_map()
    with serve(answer) as base, requests.Session() as session:
        coverage.requests.track_session(session)
        assert session.get(f"{base}/pets", headers={"X-Token": b"t\xff"}).status_code == 200
        assert session.get(f"{base}/undecodable", stream=True).status_code == 200
        streamed = session.get(f"{base}/pets", stream=True)
        assert streamed.raw.read() == b'{"a":1}'  # the body is still the test's to read
    entries = coverage.drain_interactions()
    assert entries[0]["headers"]["X-Token"] == "t\ufffd"
    assert [entry["response_body"] for entry in entries] == [b'{"a":1}', None, None]


# ---- slow documents: one exchange must stay quick whatever the document asks of it

class Exchange:
    def __init__(self, **attributes):
        self.__dict__.update(attributes)


def test_pathological_pattern_over_a_long_array_stays_quick():
    schema = {"type": "array", "items": {"type": "string", "pattern": "^(\\w+\\s?)*$"}}
    coverage = m.CoverageMap.from_dict({
        "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
        "paths": {"/a": {"post": {"requestBody": {"content": {"application/json": {"schema": schema}}},
                                  "responses": {"200": {"description": "ok"}}}}}})
    body = json.dumps(["a" * 40 + "!"] * 2000).encode()
    # A run-away search would hang here: the per-test time-out catches that; speed itself is benchmarked.
    with pytest.warns(RuntimeWarning, match="POST /a: .* in the request body"):
        coverage.record(Exchange(method="POST", url="http://api.test/a", headers={"Content-Type": "application/json"},
                                 body=body), None)
    assert coverage.operation_reports()[0]["hits"] == 1


# ---- seeded random traffic against a document with every kind of parameter and body

HOSTILE_DOCUMENT = {
    "openapi": "3.0.3",
    "info": {"title": "hostile", "version": "1"},
    "paths": {
        "/items/{id}": {
            "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer", "maximum": 9}}],
            "get": {
                "parameters": [
                    {"name": "filter", "in": "query", "style": "deepObject",
                     "schema": {"type": "object", "properties": {"a": {"type": "integer"}}}},
                    {"name": "tags", "in": "query", "explode": False,
                     "schema": {"type": "array", "items": {"type": "string", "enum": ["x", "y"]}}},
                    {"name": "X-Trace", "in": "header", "schema": {"type": "string", "format": "uuid"}},
                    {"name": "session", "in": "cookie", "schema": {"type": "string", "minLength": 2}},
                ],
                "responses": {
                    "200": {"description": "ok", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Item"}},
                                                            "application/xml": {"schema": {"$ref": "#/components/schemas/Item"}}}},
                    "4XX": {"description": "bad"},
                    "default": {"description": "other", "content": {"*/*": {"schema": {"type": "string"}}}},
                },
            },
            "put": {
                "requestBody": {"content": {
                    "application/json": {"schema": {"$ref": "#/components/schemas/Item"}},
                    "application/xml": {"schema": {"$ref": "#/components/schemas/Item"}},
                    "application/x-www-form-urlencoded": {"schema": {"$ref": "#/components/schemas/Item"}},
                    "multipart/form-data": {"schema": {"$ref": "#/components/schemas/Item"}},
                    "text/plain": {"schema": {"type": "string", "pattern": "^[a-z]+$"}},
                }},
                "responses": {"204": {"description": "none"}},
            },
        },
        "/items/{id}.json": {"get": {"parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string"}}],
                                     "responses": {"200": {"description": "ok"}}}},
        "/frag#{part}": {"post": {"parameters": [{"name": "part", "in": "path", "required": True, "schema": {"type": "string"}}],
                                  "responses": {"200": {"description": "ok"}}}},
        "/m/{a}-{b}": {"get": {"responses": {"200": {"description": "ok"}}}},
    },
    "components": {"schemas": {"Item": {
        "type": "object", "required": ["id"], "additionalProperties": False,
        "properties": {"id": {"type": "integer"}, "name": {"type": "string", "maxLength": 5},
                       "tags": {"type": "array", "items": {"type": "string"}},
                       "child": {"$ref": "#/components/schemas/Item"}}}}},
}

SEGMENTS = ["1", "0", "-1", "99999999999999999999", "1.5", "%", "%zz", "%2F", "%00", "%C3%28", "%23", "..", "é", "{id}",
            "a;b=c", "x" * 300, ""]
QUERIES = ["", "filter[a]=1", "filter[a]=x&filter[a]=2", "filter[b][c]=1", "filter.a=1", "tags=x,y", "tags=x&tags=z",
           "tags", "&&=&", "%ff=%fe", "a=%", "filter[=1", "filter]=1", "X-Trace=1"]
TYPES = ["application/json", "APPLICATION/JSON; charset=utf-8", "application/xml", "text/xml",
         "application/x-www-form-urlencoded", "multipart/form-data; boundary=zz", "multipart/form-data", "text/plain",
         "*/*", "application/vnd.api+json", ";", "", None]


def hostile_body(rng):
    choice = rng.randrange(10)
    depth = rng.choice([1, 50, 5000])
    return [None, b"", b'{"id": 1, "name": "abc", "tags": ["a"], "child": {"id": 2}}', b"[" * depth + b"]" * depth,
            b'{"id": "\\ud800", "x": 1e999}', b"\xff\xfe\x00", b'<Item id="1"><name>a</name><child><id>2</id></child></Item>',
            b"<a>" * depth + b"</a>" * depth, b"id=1&name=a&tags=x&tags=y&child[id]=2",
            b'--zz\r\nContent-Disposition: form-data; name="id"\r\n\r\n1\r\n--zz--\r\n'][choice]


def hostile_exchange(rng):
    path = rng.choice(["/items/{}", "/items/{}.json", "/items/{}/", "/ITEMS/{}", "/frag#{}", "/frag%23{}", "/m/{}-{}",
                       "/items", "/{}"]).replace("{}", rng.choice(SEGMENTS))
    url = "http://api.test" + path
    query = "&".join(rng.choice(QUERIES) for _ in range(rng.randrange(4)))
    if query:
        url += "?" + query
    if rng.random() < 0.1:
        url += "#" + rng.choice(["", "one", "%23"])
    content_type = rng.choice(TYPES)
    headers = {"x-trace": rng.choice(["123e4567-e89b-12d3-a456-426614174000", "x", ""]),
               rng.choice(["Cookie", "cookie", "COOKIE"]): rng.choice(["session=ab", "session=", "session=a; session=b", ";;"])}
    if content_type is not None:
        headers[rng.choice(["Content-Type", "content-type"])] = content_type
    request = Exchange(method=rng.choice(["GET", "PUT", "POST", "DELETE"]), url=url, headers=headers, body=hostile_body(rng))
    response = None
    if rng.random() < 0.8:
        response_type = rng.choice(TYPES)
        response = Exchange(status_code=rng.choice([0, 100, 200, 204, 404, 499, 500, 999, 65535, rng.randrange(65536)]),
                            elapsed=rng.choice([0.0, 0.25, float("nan"), float("inf")]), body=hostile_body(rng),
                            headers={} if response_type is None else {"Content-Type": response_type})
    return request, response, rng.choice([None, 1.5, 0, -1.0, 1e18])


def every_reading_call(coverage):
    coverage.statistic()
    coverage.coverage_gaps()
    coverage.uncovered_keywords()
    coverage.check_thresholds(operations=100, parameters=50, keywords=10, examples=0, responses=100, response_keywords=1)
    coverage.operation_reports()
    coverage.generate_report(format="html", title="<t>")
    coverage.generate_markdown_report(report_url="http://x/<a>", weak_threshold=0.5, is_pull_request=True, sub_text="|")
    for width in (0, 3, 80, 1000):
        coverage.generate_text_report(width=width, colored=True, show_missing=["parameter"])
    report = coverage.build_json_report()
    report.pop("generated_at", None)
    assert json.loads(coverage.generate_report(format="json"))["summary"] == report["summary"]
    return report


def test_seeded_random_hostile_traffic_records_alike_with_and_without_buffering():
    import random
    rng = random.Random(20261213)
    plain = m.CoverageMap.from_dict(HOSTILE_DOCUMENT)
    buffered = m.CoverageMap.from_dict(HOSTILE_DOCUMENT, buffering=True)
    for _ in range(400):
        exchange = hostile_exchange(rng)
        for coverage in (plain, buffered):
            coverage.record(*exchange)
    # As JSON texts: the averages of NaN elapsed times are NaN, which equals nothing.
    assert json.dumps(every_reading_call(plain)) == json.dumps(every_reading_call(buffered))
    assert len(buffered.drain_interactions()) == 400


# ---- an exchange that runs out of its work budget is told once per operation and map

# Eight keys against eight patterns that backtrack on them: any body of this shape runs out.
SLOW_PATTERNS = {"type": "object",
                 "patternProperties": {f"^(a|a)*b{i}": {"type": "integer"} for i in range(8)}}
SLOW_BODY = json.dumps({"a" * 28 + str(i): 1 for i in range(8)}).encode()
SLOW_DOCUMENT = {
    "openapi": "3.0.3", "info": {"title": "slow", "version": "1"},
    "paths": {p: {"get": {"responses": {"200": {"description": "ok", "content": {
        "application/json": {"schema": SLOW_PATTERNS}}}}}} for p in ("/slow", "/other")},
}


def slow_exchange(path="/slow"):
    return (Exchange(method="GET", url="http://api.test" + path, headers={}, body=None),
            Exchange(status_code=200, elapsed=0.1, body=SLOW_BODY, headers={"Content-Type": "application/json"}))


def test_an_exchange_that_runs_out_of_work_warns_once_per_operation_and_map():
    first, second = m.CoverageMap.from_dict(SLOW_DOCUMENT), m.CoverageMap.from_dict(SLOW_DOCUMENT)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for coverage, path in [(first, "/slow"), (first, "/slow"), (first, "/other"), (second, "/slow")]:
            coverage.record(*slow_exchange(path))
    assert [(w.category, str(w.message).split(":")[1]) for w in caught] == [(RuntimeWarning, " GET /slow"),
                                                                            (RuntimeWarning, " GET /other"),
                                                                            (RuntimeWarning, " GET /slow")]
    assert "ran out of its validation work budget in the 200 response body" in str(caught[0].message)
    # Recorded all the same: hits, no keyword counts.
    assert first.operation_report("GET", "/slow")["hits"] == 2


def record_slow_with(how):
    # GET /slow answered with the body that runs out, recorded by `how`; returns the response's status.
    coverage = m.CoverageMap.from_dict(SLOW_DOCUMENT)
    if how == "record":
        coverage.record(*slow_exchange())
        return 200
    if how == "httpx hook":
        transport = httpx.MockTransport(lambda request: httpx.Response(
            200, content=SLOW_BODY, headers={"Content-Type": "application/json"}))
        with coverage.httpx.track_client(httpx.Client(transport=transport)) as client:
            return client.get("http://api.test/slow").status_code
    with serve(lambda handler: reply(handler, 200, SLOW_BODY, [("Content-Type", "application/json")])) as base:
        with coverage.requests.track_session(requests.Session()) as session:
            return session.get(f"{base}/slow").status_code


# With warnings made errors, the caller's own record call raises; a client's call inside the test
# behaves as untracked (the warning is dropped rather than raised out of the library).
@pytest.mark.parametrize("how, raises", [("record", True), ("httpx hook", False), ("requests hook", False)])
def test_a_warning_made_an_error_raises_only_from_record(how, raises):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if raises:
            with pytest.raises(RuntimeWarning, match="GET /slow"):
                record_slow_with(how)
        else:
            assert record_slow_with(how) == 200
