"""The exchange readers of requests, httpx, Django and werkzeug objects, driven through the plugins'
`record` methods with stand-in objects: the order of reads, what each library's values become, and the
errors that are swallowed."""
import datetime

import pytest

from recording_objects import Traced, buffering_map, logged_call


def drained(coverage):
    [entry] = coverage.drain_interactions()
    return entry


# ---- requests

def requests_pair(log, request=(), response=()):
    request_attrs = dict(method="GET", url="http://api.test/pets", headers={"A": "1"}, body=None)
    request_attrs.update(request)
    response_attrs = dict(status_code=200, elapsed=datetime.timedelta(milliseconds=250), content=b"{}",
                          headers={"B": "2"})
    response_attrs.update(response)
    return Traced(log, "request", **request_attrs), Traced(log, "response", **response_attrs)


def test_requests_reader_order_and_values():
    log = []
    coverage = buffering_map()
    coverage.requests.record(*requests_pair(log), timestamp=3)
    assert log == ["request.method", "request.url", "request.headers", "request.body", "response.status_code",
                   "response.elapsed", "response.content", "response.headers"]
    entry = drained(coverage)
    assert (entry["body"], entry["elapsed"], entry["response_body"], entry["timestamp"]) == (None, 0.25, b"{}", 3.0)


@pytest.mark.parametrize("body, expected", [(None, None), (b"", b""), ("é", "é".encode())])
def test_requests_request_bodies(body, expected):
    coverage = buffering_map()
    coverage.requests.record(*requests_pair([], request={"body": body}))
    assert drained(coverage)["body"] == expected


@pytest.mark.parametrize("side, attrs", [
    ("request", {"body": (part for part in [b"a"])}),
    ("request", {"body": bytearray(b"a")}),
    ("response", {"content": bytearray(b"a")}),
    ("response", {"content": "text"}),
    ("response", {"elapsed": 0.5}),  # a number has no total_seconds
])
def test_requests_values_refused(side, attrs):
    coverage = buffering_map()
    exception = AttributeError if "elapsed" in attrs else TypeError
    with pytest.raises(exception):
        coverage.requests.record(*requests_pair([], **{side: attrs}))
    assert coverage.drain_interactions() == []


def test_requests_response_without_content_and_request_without_response():
    coverage = buffering_map()
    coverage.requests.record(*requests_pair([], response={"content": None}))
    assert drained(coverage)["response_body"] is None
    request, _ = requests_pair([])
    coverage.requests.record(request, None)
    assert drained(coverage)["status_code"] is None
    with pytest.raises(TypeError):
        coverage.requests.record(request)


# ---- httpx

class LoggedUrl:
    def __init__(self, log, text="http://api.test/pets"):
        self.log, self.text = log, text

    def __str__(self):
        self.log.append("url.__str__")
        return self.text


def httpx_pair(log, request=(), response=()):
    request_attrs = dict(method="POST", url=LoggedUrl(log), headers={"A": "1"}, read=lambda: None, content=b"x")
    request_attrs.update(request)
    elapsed = Traced(log, "elapsed", total_seconds=lambda: 0.5)
    response_attrs = dict(status_code=201, read=lambda: None, elapsed=elapsed, content=b"{}", headers={})
    response_attrs.update(response)
    return Traced(log, "request", **request_attrs), Traced(log, "response", **response_attrs)


def test_httpx_reader_order_and_values():
    log = []
    coverage = buffering_map()
    coverage.httpx.record(*httpx_pair(log))
    assert log == ["request.method", "request.url", "url.__str__", "request.headers", "request.read",
                   "request.content", "response.status_code", "response.read", "response.elapsed",
                   "elapsed.total_seconds", "response.read", "response.content", "response.headers"]
    entry = drained(coverage)
    assert (entry["method"], entry["body"], entry["elapsed"], entry["response_body"]) == ("POST", b"x", 0.5, b"{}")


@pytest.mark.parametrize("side, attrs, exception", [
    ("request", {"read": logged_call([], "read", ConnectionError("read failed"))}, ConnectionError),
    ("request", {"content": bytearray(b"x")}, TypeError),
    ("request", {"url": "http://api.test/pets"}, None),  # a str serves as well: its __str__ is itself
    ("response", {"content": memoryview(b"x")}, TypeError),
])
def test_httpx_values(side, attrs, exception):
    coverage = buffering_map()
    if exception is None:
        coverage.httpx.record(*httpx_pair([], **{side: attrs}))
        assert len(coverage.drain_interactions()) == 1
        return
    with pytest.raises(exception):
        coverage.httpx.record(*httpx_pair([], **{side: attrs}))
    assert coverage.drain_interactions() == []


def test_httpx_record_response_is_optional():
    coverage = buffering_map()
    request, _ = httpx_pair([])
    coverage.httpx.record(request)
    coverage.httpx.record(request, None, 2.5)
    assert [(e["status_code"], e["timestamp"] == 2.5) for e in coverage.drain_interactions()] == \
        [(None, False), (None, True)]


# ---- Django

class Meta(dict):
    """A META dict whose items() can be made to fail."""

    def __init__(self, *args, items_error=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.items_error = items_error

    def items(self):
        if self.items_error:
            raise self.items_error
        return super().items()


def django_pair(log, request=(), response=()):
    request_attrs = dict(method="GET", path="/items", META=Meta(QUERY_STRING="a=1", HTTP_X_TOKEN="t"), body=b"")
    request_attrs.update(request)
    response_attrs = dict(status_code=200, content=b"{}", headers={"Content-Type": "application/json"})
    response_attrs.update(response)
    return Traced(log, "request", **request_attrs), Traced(log, "response", **response_attrs)


def test_django_reader_order_and_values():
    log = []
    coverage = buffering_map()
    coverage.django.record(*django_pair(log), elapsed=0.5)
    assert log == ["request.method", "request.path", "request.META", "request.META", "request.body",
                   "response.status_code", "response.content", "response.headers"]
    entry = drained(coverage)
    assert entry["url"] == "http://testserver/items?a=1"
    assert (entry["headers"], entry["body"], entry["elapsed"]) == ({"X-TOKEN": "t"}, None, 0.5)


@pytest.mark.parametrize("meta, url", [
    (Meta(QUERY_STRING=""), "http://testserver/items"),
    (Meta(QUERY_STRING=None), "http://testserver/items"),
    (Meta(QUERY_STRING="a=1&b=%20"), "http://testserver/items?a=1&b=%20"),
    (Meta(QUERY_STRING="x\ud800"), "http://testserver/items"),
])
def test_django_query_string(meta, url):
    coverage = buffering_map()
    coverage.django.record(django_pair([], request={"META": meta})[0])
    assert drained(coverage)["url"] == url


def test_django_without_query_string_fails():
    coverage = buffering_map()
    with pytest.raises(KeyError):
        coverage.django.record(django_pair([], request={"META": Meta()})[0])


# META as a dict subclass (read through items()) and as a plain dict (read directly; a key that is no
# ASCII str sends it through items()).
META_MEMBERS = {"QUERY_STRING": "", "HTTP_X_TOKEN": "t", "CONTENT_TYPE": "text/plain", "SERVER_NAME": "testserver",
                "HTTP_X_NUM": 5, "CONTENT_LENGTH": "3", "http_lower": "x", "HTTP_": "empty", "HTTP_X_LONE": "\udc80",
                "HTTP_X_BYTES": b"b", "HTTP_X_REP": "1, 2"}
META_HEADERS = {"X-TOKEN": "t", "CONTENT-TYPE": "text/plain", "CONTENT-LENGTH": "3", "": "empty", "X-REP": "1, 2"}


@pytest.mark.parametrize("meta, headers", [
    (Meta(META_MEMBERS), META_HEADERS),
    (dict(META_MEMBERS), META_HEADERS),
    (Meta(QUERY_STRING="", HTTP_CONTENT_TYPE="a/b", CONTENT_TYPE="c/d"), {"CONTENT-TYPE": "c/d"}),
    (dict(QUERY_STRING="", HTTP_CONTENT_TYPE="a/b", CONTENT_TYPE="c/d"), {"CONTENT-TYPE": "c/d"}),
    ({"QUERY_STRING": "", "HTTP_X_\u00c9": "v", "HTTP_A": "1"}, {"X-\u00c9": "v", "A": "1"}),
    ({"QUERY_STRING": "", 1: "x", "HTTP_A": "1", "CONTENT_TYPE": 2}, {"A": "1"}),
    (Meta(QUERY_STRING="", HTTP_X="1", items_error=RuntimeError("no items")), {}),
])
def test_django_headers_from_meta(meta, headers):
    coverage = buffering_map()
    coverage.django.record(django_pair([], request={"META": meta})[0])
    assert drained(coverage)["headers"] == headers


@pytest.mark.parametrize("attrs, expected", [
    ({"content": b""}, None), ({"content": [104, 105]}, b"hi"), ({"content": bytearray(b"ab")}, b"ab"),
])
def test_django_response_content(attrs, expected):
    coverage = buffering_map()
    coverage.django.record(*django_pair([], response=attrs))
    assert drained(coverage)["response_body"] == expected


@pytest.mark.parametrize("attrs, exception, message", [
    ({"content": AttributeError("streaming response")}, AttributeError, "streaming response"),
    ({"content": "text"}, TypeError, None),
    ({"content": [256]}, OverflowError, "out of range integral type conversion attempted"),
    ({"content": [1.0]}, TypeError, None),
    ({"content": 5}, TypeError, "'int' object is not an instance of 'Sequence'"),
])
def test_django_response_content_refused(attrs, exception, message):
    coverage = buffering_map()
    with pytest.raises(exception) as raised:
        coverage.django.record(*django_pair([], response=attrs))
    if message:
        assert str(raised.value) == message


def test_django_record_elapsed_argument():
    coverage = buffering_map()
    coverage.django.record(*django_pair([]))
    coverage.django.record(*django_pair([]), elapsed=None)
    coverage.django.record(*django_pair([]), elapsed=2)
    assert [entry["elapsed"] for entry in coverage.drain_interactions()] == [0.0, 0.0, 2.0]
    with pytest.raises(TypeError) as raised:
        coverage.django.record(*django_pair([]), elapsed="0.5")
    assert str(raised.value).startswith("argument 'elapsed': ")


# ---- werkzeug (Flask)

class RequestHeaders:
    def __init__(self, pairs, error=None):
        self.pairs, self.error = pairs, error

    def items(self):
        if self.error:
            raise self.error
        return iter(self.pairs)


def werkzeug_pair(log, request=(), response=()):
    request_attrs = dict(method="PUT", path="/pets/1", query_string=b"x=1", headers=RequestHeaders([("A", "1")]),
                         get_data=lambda: b"body")
    request_attrs.update(request)
    response_attrs = dict(status_code=200, get_data=lambda: b"{}", headers={"Content-Type": "application/json"})
    response_attrs.update(response)
    return Traced(log, "request", **request_attrs), Traced(log, "response", **response_attrs)


def test_werkzeug_reader_order_and_values():
    log = []
    coverage = buffering_map()
    coverage.flask.record(*werkzeug_pair(log), timestamp=4.0, elapsed=0.125)
    # `environ` is read for the input stream to rewind (the application may have read it to the end).
    assert log == ["request.method", "request.path", "request.query_string", "request.headers", "request.environ",
                   "request.get_data", "response.status_code", "response.get_data", "response.headers"]
    entry = drained(coverage)
    assert (entry["url"], entry["headers"], entry["body"], entry["response_body"], entry["elapsed"],
            entry["timestamp"]) == ("http://localhost/pets/1?x=1", {"A": "1"}, b"body", b"{}", 0.125, 4.0)


@pytest.mark.parametrize("request_attrs, response_attrs, field, expected", [
    ({"query_string": b""}, {}, "url", "http://localhost/pets/1"),
    ({"query_string": b"q=\xff"}, {}, "url", "http://localhost/pets/1?q=%EF%BF%BD"),
    ({"get_data": logged_call([], "get_data", OSError("gone"))}, {}, "body", None),
    ({"get_data": lambda: b""}, {}, "body", None),
    ({}, {"get_data": logged_call([], "get_data", OSError("gone"))}, "response_body", None),
    ({}, {"get_data": lambda: b""}, "response_body", None),
    ({"headers": RequestHeaders([("A", "1"), ("B", 2), ("C",), "D", ("E", "5")])}, {}, "headers", {"A": "1", "E": "5"}),
    ({"headers": RequestHeaders([], error=LookupError("no items"))}, {}, "headers", {}),
    ({"headers": object()}, {}, "headers", {}),
])
def test_werkzeug_values(request_attrs, response_attrs, field, expected):
    coverage = buffering_map()
    coverage.flask.record(*werkzeug_pair([], request=request_attrs, response=response_attrs))
    assert drained(coverage)[field] == expected


def test_werkzeug_query_string_must_be_bytes():
    coverage = buffering_map()
    with pytest.raises(TypeError) as raised:
        coverage.flask.record(*werkzeug_pair([], request={"query_string": "x=1"}))
    assert str(raised.value) == "'str' object is not an instance of 'bytes'"
    assert coverage.drain_interactions() == []


def test_django_body_errors_other_than_the_streamed_body_refusal_pass():
    coverage = buffering_map()
    with pytest.raises(ValueError, match="unreadable"):
        coverage.django.record(django_pair([], request={"body": ValueError("unreadable")})[0])
    assert coverage.drain_interactions() == []
