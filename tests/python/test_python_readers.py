"""Reading request and response objects into recorded exchanges: the conversion rules, the attribute
readers, the read order of every exchange reader, and CoverageMap.record. Exchanges are observed
through the buffer (buffering=True, drain_interactions)."""
import datetime

import pytest

from recording_objects import Traced, buffering_map, generic_request, generic_response, logged_call

OUT_OF_RANGE = "out of range integral type conversion attempted"


def record_one(request, response=None, timestamp=None):
    coverage = buffering_map()
    coverage.record(request, response, timestamp)
    [entry] = coverage.drain_interactions()
    return entry


def test_record_reads_in_order_and_drains_a_plain_dict():
    log = []
    entry = record_one(generic_request(log, method="post", headers={"Content-Type": "application/json"},
                                       body=b'{"a": 1}'),
                       generic_response(log, status_code=201), timestamp=1.5)
    assert log == ["request.method", "request.url", "request.headers", "request.body",
                   "response.status_code", "response.elapsed", "response.body", "response.headers"]
    assert list(entry) == ["path", "method", "url", "body", "headers", "status_code", "elapsed", "response_body",
                           "response_headers", "timestamp"]
    assert entry == {"path": None, "method": "POST", "url": "http://api.test/pets", "body": b'{"a": 1}',
                     "headers": {"Content-Type": "application/json"}, "status_code": 201, "elapsed": 0.25,
                     "response_body": b"{}", "response_headers": {"Content-Type": "application/json"},
                     "timestamp": 1.5}


def test_without_response_the_exchange_has_no_response_part_but_a_timestamp():
    import time
    before = time.time()
    entry = record_one(generic_request(), None)
    assert (entry["status_code"], entry["elapsed"], entry["response_body"], entry["response_headers"]) == \
        (None, None, None, {})
    assert before <= entry["timestamp"] <= time.time()


def test_url_is_held_as_parsed():
    assert record_one(generic_request(url="HTTP://API.test:80/a/./b/../pets?q=1"))["url"] == "http://api.test/a/pets?q=1"


@pytest.mark.parametrize("value, body", [
    (None, None), (b"", b""), ("", b""), (True, b"true"), (False, b"false"), (7, b"7"),
    ({"a": 1}, b"{'a': 1}"), (bytearray(b"xy"), b"bytearray(b'xy')"), ("é", "é".encode()),
])
def test_body_values(value, body):
    assert record_one(generic_request(body=value))["body"] == body


def test_body_with_lone_surrogate_fails_at_its_str_form():
    with pytest.raises(UnicodeEncodeError):
        record_one(generic_request(body="a\ud800"))


class StrSubclass(str):
    pass


class PairHeaders:
    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return self.pairs


@pytest.mark.parametrize("headers, expected", [
    ({"Content-Type": "application/json"}, {"Content-Type": "application/json"}),
    (PairHeaders([("a", "1"), ("a", "2")]), {"a": "2"}),
    (PairHeaders((("b", "1"), ["c", "2"])), {"b": "1", "c": "2"}),
    # Names compare case-insensitively: a later equal name replaces the value, first spelling kept.
    ({"X-A": "1", "x-a": "2"}, {"X-A": "2"}),
    ({"X": "a\ud800b"}, {"X": "a\ud800b".encode("utf-8", "surrogatepass").decode("utf-8", "replace")}),
])
def test_headers(headers, expected):
    assert record_one(generic_request(headers=headers))["headers"] == expected


@pytest.mark.parametrize("headers, exception, message", [
    (None, TypeError, "Expected a dictionary for `headers` attribute"),
    ([("a", "b")], TypeError, "Expected a dictionary for `headers` attribute"),
    ({"a": 1}, TypeError, "'int' object is not an instance of 'str'"),
    ({StrSubclass("a"): "1"}, TypeError, "'StrSubclass' object is not an instance of 'str'"),
    ({"a": None}, TypeError, "'None' is not an instance of 'str'"),
    (PairHeaders([("a", "b", "c")]), ValueError, None),
    (PairHeaders(ZeroDivisionError()), ZeroDivisionError, None),
])
def test_headers_refused(headers, exception, message):
    coverage = buffering_map()
    if isinstance(headers, PairHeaders) and isinstance(headers.pairs, BaseException):
        error = headers.pairs
        headers = Traced([], "headers", items=logged_call([], "items", error))
    with pytest.raises(exception) as raised:
        coverage.record(generic_request(headers=headers), None)
    if message:
        assert str(raised.value) == message
    assert coverage.drain_interactions() == []


def test_headers_items_lookup_error_other_than_attribute_error_passes():
    class Odd:
        @property
        def items(self):
            raise KeyError("items")

    with pytest.raises(KeyError):
        record_one(generic_request(headers=Odd()))


@pytest.mark.parametrize("status, expected", [(65535, 65535), (True, 1), (0, 0)])
def test_status_codes(status, expected):
    assert record_one(generic_request(), generic_response(status_code=status))["status_code"] == expected


@pytest.mark.parametrize("status, exception, message", [
    (65536, OverflowError, OUT_OF_RANGE), (-1, OverflowError, OUT_OF_RANGE), (200.0, TypeError, None),
    (10**30, OverflowError, None), ("200", TypeError, None),
])
def test_status_codes_refused(status, exception, message):
    with pytest.raises(exception) as raised:
        record_one(generic_request(), generic_response(status_code=status))
    if message:
        assert str(raised.value) == message


class FloatSubclass(float):
    pass


@pytest.mark.parametrize("timestamp, expected", [(1.5, 1.5), (1700000000, 1700000000.0), (0, 0.0)])
def test_timestamps(timestamp, expected):
    value = record_one(generic_request(), None, timestamp)["timestamp"]
    assert value == expected and type(value) is float


@pytest.mark.parametrize("timestamp, exception, message", [
    (True, TypeError, "'bool' object is not an instance of 'int'"),
    (FloatSubclass(1.0), TypeError, "'FloatSubclass' object is not an instance of 'int'"),
    ("1", TypeError, "'str' object is not an instance of 'int'"),
    (10**400, OverflowError, None),
])
def test_timestamps_refused(timestamp, exception, message):
    with pytest.raises(exception) as raised:
        record_one(generic_request(), None, timestamp)
    if message:
        assert str(raised.value) == message


class Seconds:
    def __float__(self):
        return 0.5


@pytest.mark.parametrize("elapsed, expected", [
    (0.25, 0.25), (2, 2.0), (FloatSubclass(0.75), 0.75), (Seconds(), 0.5),
    (0.1, 0.10000000149011612),  # kept as a 32-bit float
    (1e300, float("inf")),
])
def test_elapsed_values(elapsed, expected):
    assert record_one(generic_request(), generic_response(elapsed=elapsed))["elapsed"] == expected


@pytest.mark.parametrize("elapsed", [None, datetime.timedelta(seconds=1), "0.5"])
def test_elapsed_refused(elapsed):
    with pytest.raises(TypeError):
        record_one(generic_request(), generic_response(elapsed=elapsed))


def test_method_is_read_first_and_checked_before_anything_else():
    assert record_one(generic_request(method="get"))["method"] == "GET"
    log = []
    coverage = buffering_map()
    with pytest.raises(ValueError) as raised:
        coverage.record(generic_request(log, method="FETCH"), generic_response(log))
    assert str(raised.value) == ("Invalid HTTP method: FETCH. Possible values: GET, PUT, POST, DELETE, OPTIONS, "
                                 "HEAD, PATCH, TRACE, QUERY")
    assert log == ["request.method"]
    with pytest.raises(TypeError):
        coverage.record(generic_request(method=b"GET"), None)


def test_relative_url_is_refused_before_the_response_is_read():
    log = []
    coverage = buffering_map()
    with pytest.raises(ValueError) as raised:
        coverage.record(generic_request(log, url="/pets"), generic_response(log))
    assert str(raised.value) == "Invalid URL: relative URL without a base"
    assert not any(read.startswith("response.") for read in log)
    assert coverage.drain_interactions() == []


def test_record_refuses_library_objects_of_the_wrong_shape():
    import httpx
    import requests

    coverage = buffering_map()
    prepared = requests.Request("GET", "http://api.test/pets").prepare()
    response = requests.Response()
    response.status_code = 200
    response.elapsed = datetime.timedelta(seconds=1)
    with pytest.raises(TypeError):
        coverage.record(prepared, response)  # a requests response's elapsed is a time delta
    with pytest.raises(TypeError):
        coverage.record(httpx.Request("GET", "http://api.test/pets"), None)  # an httpx URL is no str
    assert coverage.drain_interactions() == []


def test_record_arguments():
    coverage = buffering_map()
    with pytest.raises(TypeError):
        coverage.record(generic_request())  # the response is required, None allowed
    coverage.record(request=generic_request(), response=None, timestamp=None)
    assert len(coverage.drain_interactions()) == 1
    assert type(coverage).record.__text_signature__ == "($self, request, response, timestamp=None)"
    assert type(coverage).record.__doc__.startswith("Record one HTTP exchange")


def test_record_holds_the_map_while_it_reads():
    coverage = buffering_map()
    seen = []

    class Request:
        method = "GET"
        headers = {}
        body = None

        @property
        def url(self):
            for call in (coverage.drain_interactions, coverage.get_options):
                with pytest.raises(RuntimeError) as raised:
                    call()
                seen.append(str(raised.value))
            return "http://api.test/pets"

    coverage.record(Request(), None)
    assert seen == ["Already borrowed", "Already mutably borrowed"]
    assert len(coverage.drain_interactions()) == 1
