"""Django and Flask test clients: wrapping their request methods, what a wrapped request records, the
asynchronous Django client's awaitable, and the refusals of the tracking calls."""
import asyncio
import copy
import functools
import pickle

import flask
import pytest
import werkzeug.test
import werkzeug.wrappers
import werkzeug.wsgi

import django_app
from recording_objects import bodies_map, buffering_map, internal_failure_type

django_app.setup()
import django.http  # noqa: E402
import django.test  # noqa: E402 (needs the settings above)

METHODS = ["get", "post", "put", "patch", "delete", "head", "options", "trace"]


def flask_client():
    app = flask.Flask("pets")
    app.testing = True

    @app.get("/pets/<int:pet_id>")
    def pet(pet_id):
        return {"id": pet_id}

    @app.post("/pets")
    def create():
        return {"name": flask.request.get_json()["name"]}, 201

    @app.get("/fail")
    def fail():
        raise LookupError("view failed")

    return app.test_client()


# ---- Flask

def test_flask_client_records_each_request():
    coverage = buffering_map()
    client = flask_client()
    replaced = client.get
    assert coverage.flask.track_client(client) is client
    for name in METHODS:
        assert type(getattr(client, name)).__name__ == "MethodWrapper"
    assert client.get.__name__ == "get" and client.get.__wrapped__ == replaced
    assert client.get.__doc__ == replaced.__doc__
    assert type(flask_client().get).__name__ == "method"  # other instances stay as they were
    response = client.get("/pets/3?x=1", headers={"X-Token": "t"})
    assert response.get_json() == {"id": 3}
    # The view reads the body to its end; the recording still gets it.
    client.post("/pets", json={"name": "rex"})
    first, second = coverage.drain_interactions()
    assert (first["method"], first["url"], first["body"], first["status_code"], first["response_body"]) == \
        ("GET", "http://localhost/pets/3?x=1", None, 200, b'{"id":3}\n')
    assert first["headers"]["X-Token"] == "t" and first["elapsed"] > 0
    assert (second["method"], second["body"], second["status_code"], second["response_body"]) == \
        ("POST", b'{"name": "rex"}', 201, b'{"name":"rex"}\n')


def test_tracking_twice_records_once_per_map_and_failures_record_nothing():
    coverage, other = buffering_map(), buffering_map()
    client = coverage.flask.track_client(coverage.flask.track_client(flask_client()))
    other.flask.track_client(client)
    client.get("/pets/1")
    for make in (django.test.Client, django.test.AsyncClient):
        tracked = coverage.django.track_client(coverage.django.track_client(make()))
        response = other.django.track_client(tracked).get("/pets/7")
        if asyncio.iscoroutine(response) or hasattr(response, "__await__"):
            asyncio.run(awaited(response))
    assert len(coverage.drain_interactions()) == 3 and len(other.drain_interactions()) == 3
    with pytest.raises(LookupError, match="view failed"):
        client.get("/fail")
    assert coverage.drain_interactions() == []


# How much of its body a view reads, and what the request says of its length: the body is recorded
# whole either way, and the input stays where the view left it, as without tracking.
BODY_READS = [
    (lambda request: request.get_data(), {}),
    (lambda request: request.stream.read(3), {}),
    (lambda request: None, {}),
    (lambda request: request.get_data(), {"Transfer-Encoding": "chunked"}),
]


@pytest.mark.parametrize("read, headers", BODY_READS)
def test_flask_request_body_is_recorded_and_left_where_the_view_left_it(read, headers):
    app = flask.Flask("bodies")
    app.post("/pets")(lambda: (read(flask.request), ("", 204))[1])
    body = b'{"name": "rex", "tags": ["a", "b"]}'

    def sent(client):
        request = client.post("/pets", data=body, headers=headers, content_type="application/json").request
        return request.environ["wsgi.input"].tell(), "_cached_data" in vars(request)

    coverage = buffering_map()
    untracked = sent(app.test_client())
    tracked = sent(coverage.flask.track_client(app.test_client()))
    [entry] = coverage.drain_interactions()
    assert entry["body"] == (None if headers else body)
    # A chunked request's body is still had through get_data, which caches what it read.
    assert tracked == (untracked if not headers else (untracked[0], True))


def test_a_limit_put_on_werkzeugs_request_class_holds_from_the_next_request(monkeypatch):
    # The request's own attributes are read from its __dict__ while its class has none of those names.
    app = flask.Flask("limit")
    app.post("/pets")(lambda: ("", 204))
    coverage = buffering_map()
    client = coverage.flask.track_client(app.test_client())
    body = b'{"name": "rex"}'
    client.post("/pets", data=body, content_type="application/json")
    monkeypatch.setattr(werkzeug.wrappers.Request, "max_content_length", 4)
    client.post("/pets", data=body, content_type="application/json")
    assert [entry["body"] for entry in coverage.drain_interactions()] == [body, None]


def recorded(headers):
    # items() merged as a dict, then names folded: a later spelling takes the value, the first stays.
    folded = {}
    for name, value in dict(headers.items()).items():
        folded[next((seen for seen in folded if seen.lower() == name.lower()), name)] = value
    return folded


def test_test_client_headers_are_their_items():
    app = flask.Flask("headers")
    repeated = [("Set-Cookie", "a=1"), ("X-Tag", "one"), ("set-cookie", "b=2"), ("X-TAG", "two"), ("Set-Cookie", "c")]
    app.get("/pets")(lambda: ("", 204, repeated))
    coverage = buffering_map()
    sent = {"x-2fa_token": "a", "X-MIXED-case": "b", "Content-Type": "", "X-Empty": "", "X-Lone": "\udc80", "": "no name"}
    flask_response = coverage.flask.track_client(app.test_client()).get("/pets", headers=sent)
    django_response = coverage.django.track_client(django.test.Client()).get("/pets/1")
    entries = coverage.drain_interactions()

    assert [entry["response_headers"] for entry in entries] == \
        [recorded(flask_response.headers), recorded(django_response.headers)]
    lone = {name: value for name, value in flask_response.request.headers.items() if name == "X-Lone"}
    assert entries[0]["headers"] == {name: value for name, value in recorded(flask_response.request.headers).items()
                                     if name not in lone}
    assert entries[0]["headers"]["X-2Fa-Token"] == "a" and "Content-Type" not in entries[0]["headers"]
    assert entries[0]["response_headers"]["Set-Cookie"] == "b=2"


# A Flask request's headers as its environ holds them, one oddity a row: names of odd case, digits and
# underscores, a repeated name, the body's type and length (empty: none), headers naming the body's type
# and length, values that are no str, a name out of ASCII, an unencodable value, an empty name.
ENVIRON_HEADERS = {
    "odd names": {"headers": {"x-2fa_token": "a", "X-MIXED-case": "b", "X-Empty": "", "X9": "c"}},
    "repeated": {"headers": [("X-Rep", "1"), ("x-rep", "2"), ("X-REP", "3")]},
    "body type and length": {"data": b"{}", "content_type": "application/json"},
    "empty type": {"headers": {"Content-Type": ""}},
    "type as a header": {"environ_overrides": {"HTTP_CONTENT_TYPE": "a/b", "HTTP_CONTENT_LENGTH": "9"}},
    "no str": {"environ_overrides": {"HTTP_X_NUM": 5, "HTTP_X_BYTES": b"b", "REMOTE_USER": 1}},
    "length no str": {"data": b"{}", "environ_overrides": {"CONTENT_LENGTH": 2}},
    "not ASCII": {"environ_overrides": {"HTTP_X_\u00c9": "v", "HTTP_X_A": "w"}},
    "lone surrogate": {"headers": {"X-Lone": "\udc80", "X-Next": "n"}},
    "empty name": {"headers": {"": "n", "X-A": "a"}},
}


@pytest.mark.parametrize("case", ENVIRON_HEADERS)
def test_flask_request_headers_are_the_environs_items(case):
    app = flask.Flask("headers")
    app.route("/pets", methods=["GET", "POST"])(lambda: "")
    coverage = buffering_map()
    response = coverage.flask.track_client(app.test_client()).post("/pets", **ENVIRON_HEADERS[case])
    expected = {name: value for name, value in recorded(response.request.headers).items()
                if isinstance(value, str) and value.isprintable()}
    assert coverage.drain_interactions()[0]["headers"] == expected


class Encoded(str):
    def encode(self, *args):
        return b"own"


class Items(list):
    pass


class Closable:
    def __init__(self, items):
        self.items, self.closed = items, 0

    def __iter__(self):
        return iter(self.items)

    def close(self):
        self.closed += 1


def breaking():
    yield b"a"
    raise ValueError("broken")


def own_next():
    closing = werkzeug.wsgi.ClosingIterator(iter([b"a"]))
    closing._next = functools.partial(lambda items: next(items).upper(), iter([b"own"]))
    return closing


class Upper(werkzeug.wsgi.ClosingIterator):
    def __next__(self):
        return super().__next__().upper()


# What a response's `response` holds, and its keywords: sequences and iterators of bytes and str, a str
# with its own encode(), a list subclass, bytes-like items, a failing iterator or item, a closable
# iterable, a response in direct passthrough.
RESPONSE_ITERABLES = {
    "bytes list": (lambda: [b"a", b"b"], {}),
    "str tuple": (lambda: ("\u00e9", "b"), {}),
    "generator": (lambda: (item for item in [b"a", "\u00e9"]), {}),
    "str subclass": (lambda: iter([Encoded("a")]), {}),
    "list subclass": (lambda: Items([b"a", "b"]), {}),
    "bytearray": (lambda: iter([bytearray(b"a")]), {}),
    "breaks": (breaking, {}),
    "lone surrogate": (lambda: iter(["\ud800"]), {}),
    "closable": (lambda: Closable([b"a"]), {}),
    "passthrough": (lambda: iter([b"a"]), {"direct_passthrough": True}),
    "empty": (lambda: iter([]), {}),
    "closing iterator": (lambda: werkzeug.wsgi.ClosingIterator(Closable([b"a", "\u00e9"])), {}),
    "closing iterator, breaks": (lambda: werkzeug.wsgi.ClosingIterator(breaking()), {}),
    "closing iterator, own _next": (own_next, {}),
    "closing iterator subclass": (lambda: Upper(iter([b"a"])), {}),
}


@pytest.mark.parametrize("case", RESPONSE_ITERABLES)
def test_a_werkzeug_response_body_is_what_get_data_gives(case):
    make, keywords = RESPONSE_ITERABLES[case]
    sources = make(), make()
    untracked = werkzeug.wrappers.Response(sources[0], **keywords)
    try:
        expected = untracked.get_data() or None
    except (ValueError, RuntimeError, TypeError, UnicodeEncodeError):
        expected = None
    coverage = bodies_map()
    tracked = werkzeug.wrappers.Response(sources[1], **keywords)
    request = werkzeug.wrappers.Request(werkzeug.test.create_environ("/pets"))
    coverage.flask.record(request, tracked)
    assert coverage.drain_interactions()[0]["response_body"] == expected
    # Left as get_data leaves it: made a sequence (or not), its iterable's close() run once at close().
    assert (tracked.is_sequence, list(tracked.response) if tracked.is_sequence else None) == \
        (untracked.is_sequence, list(untracked.response) if untracked.is_sequence else None)
    for response in (tracked, untracked):
        response.close()
    if case == "closable":
        assert [source.closed for source in sources] == [1, 1]


class CountedEncode(str):
    encodes = 0

    def encode(self, *args):
        CountedEncode.encodes += 1
        return b"enc%d" % CountedEncode.encodes


def write_first(wsgi_app):
    """A middleware that writes a chunk through start_response's write() before the app's own (its
    Content-Length grown to match)."""
    def middleware(environ, start_response):
        def started(status, headers, exc_info=None):
            headers = [(k, str(int(v) + 7) if k == "Content-Length" else v) for k, v in headers]
            write = start_response(status, headers, exc_info)
            write(b"prefix-")
            return write
        return wsgi_app(environ, started)
    return middleware


def drop_first(wsgi_app):
    """A middleware that takes the app's first chunk away."""
    def middleware(environ, start_response):
        iterable = wsgi_app(environ, start_response)
        next(iterable)
        return iterable
    return middleware


# What a Flask view's response holds, as the test client hands it on: a JSON body, str and bytes chunks,
# a tuple, a str whose encode() counts its calls (first, as run_wsgi_app has encoded it already), an
# empty body, a list subclass, a generator; and middlewares that write a chunk first or drop one.
# (view response, middleware)
VIEW_BODIES = {
    "json": (lambda: flask.jsonify(id=1, name="\u00e9"), None),
    "str and bytes": (lambda: flask.Response(["a", b"b", "\u00e9"]), None),
    "tuple": (lambda: flask.Response(("a", b"b")), None),
    "counted encode first": (lambda: flask.Response([CountedEncode("x"), b"y"]), None),
    "empty": (lambda: flask.Response(b""), None),
    "list subclass": (lambda: flask.Response(Items([b"a", "b"])), None),
    "generator": (lambda: flask.Response((item for item in [b"a", "\u00e9"]), headers={"Content-Length": "3"}),
                  None),
    "written first": (lambda: flask.Response([b"a", b"b"]), write_first),
    "first dropped": (lambda: flask.Response([b"a", b"b", b"c"]), drop_first),
}


@pytest.mark.parametrize("case", VIEW_BODIES)
def test_a_flask_view_body_is_what_the_test_reads_and_closes_as_untracked(case):
    make, middleware = VIEW_BODIES[case]

    def run(client):
        closed = []

        def view():
            response = make()
            response.call_on_close(lambda: closed.append(1))
            return response

        app.view_functions["view"] = view
        CountedEncode.encodes = 0
        response = client.get("/view")
        recorded_body = coverage.drain_interactions()[0]["response_body"] if client is tracked else None
        body = response.get_data()
        joined = b"".join(response.response)
        response.close()
        return recorded_body, (body, joined, closed)

    app = flask.Flask("bodies")
    app.add_url_rule("/view", "view")
    if middleware is not None:
        app.wsgi_app = middleware(app.wsgi_app)
    coverage = bodies_map()
    tracked = coverage.flask.track_client(app.test_client())
    _, untracked_reads = run(app.test_client())
    recorded_body, tracked_reads = run(tracked)
    assert tracked_reads == untracked_reads
    assert untracked_reads[2] == [1]
    assert recorded_body == (untracked_reads[0] or None)


class OwnStatus(werkzeug.wrappers.Response):
    status_code = property(lambda self: 299)


# A werkzeug response's status: set as a number or a line, the 204 of a stream read at once, a class
# with a status_code of its own.
RESPONSE_STATUSES = {
    "number": (werkzeug.wrappers.Response, {"status": 201}),
    "line": (werkzeug.wrappers.Response, {"status": "299 CUSTOM"}),
    "streamed 204": (werkzeug.wrappers.Response, {"status": 204, "response": iter([])}),
    "own status_code": (OwnStatus, {"status": 201}),
}


@pytest.mark.parametrize("case", RESPONSE_STATUSES)
def test_a_werkzeug_response_status_is_its_status_code(case):
    response_class, keywords = RESPONSE_STATUSES[case]
    response = response_class(**keywords)
    coverage = buffering_map()
    client = coverage.flask.track_client(werkzeug.test.Client(lambda environ, start: response(environ, start),
                                                              response_wrapper=response_class))
    sent = client.get("/pets")
    assert coverage.drain_interactions()[0]["status_code"] == sent.status_code


async def awaited(awaitable):
    return await awaitable


@pytest.mark.parametrize("where", ["response", "request"])
def test_an_interrupt_in_get_data_reaches_the_test(monkeypatch, where):
    # The recorder reads both bodies with get_data; a signal raised there is the test's, as it is
    # when the test calls get_data itself.
    target = werkzeug.test.TestResponse if where == "response" else werkzeug.wrappers.Request
    original = target.get_data

    def interrupted(self, *args, **kwargs):
        if getattr(self, "interrupt", False):
            raise KeyboardInterrupt
        return original(self, *args, **kwargs)

    monkeypatch.setattr(target, "get_data", interrupted)
    untracked = flask_client().get("/pets/1")
    (untracked if where == "response" else untracked.request).interrupt = True
    with pytest.raises(KeyboardInterrupt):
        (untracked if where == "response" else untracked.request).get_data()
    monkeypatch.setattr(target, "interrupt", True, raising=False)
    monkeypatch.setattr(flask.Request, "interrupt", False, raising=False)  # the view's own reads pass
    coverage = buffering_map()
    with pytest.raises(KeyboardInterrupt):
        coverage.flask.track_client(flask_client()).get("/pets/1")
    assert coverage.drain_interactions() == []


def test_flask_track_client_refusals():
    coverage = buffering_map()
    message = ("^Expected an instance of `werkzeug.test.Client` or its subclass "
               r"\(e.g., `flask.testing.FlaskClient`\)$")
    stranger = type("Client", (), {name: lambda self: None for name in METHODS})()
    with pytest.raises(TypeError, match=message):
        coverage.flask.track_client(stranger)
    assert type(stranger.get).__name__ == "method"


def test_missing_method_stops_wrapping_there():
    coverage = buffering_map()

    class NoTrace(werkzeug.test.Client):
        def __getattribute__(self, name):
            if name == "trace":
                raise AttributeError("no trace here")
            return super().__getattribute__(name)

    client = NoTrace(flask.Flask("x"))
    with pytest.raises(AttributeError, match="no trace here"):
        coverage.flask.track_client(client)
    assert [type(client.__dict__.get(name)).__name__ for name in METHODS] == ["MethodWrapper"] * 7 + ["NoneType"]


# The ways a wrapped method can be called: each must reach the method with the same arguments.
CALL_FORMS = {
    "positional and keywords": lambda method, args, kwargs: method(*args, **kwargs),
    "keywords alone": lambda method, args, kwargs: method(**dict(zip(["path"], args)), **kwargs),
    "through partial": lambda method, args, kwargs: functools.partial(method, *args)(**kwargs),
    "through __call__": lambda method, args, kwargs: method.__call__(*args, **kwargs),
    "unpacked tuple and dict": lambda method, args, kwargs: method(*tuple(args), **dict(kwargs)),
}


@pytest.mark.parametrize("form", CALL_FORMS)
@pytest.mark.parametrize("kind", ["flask", "django"])
def test_a_wrapper_passes_its_arguments_on_as_given(kind, form):
    coverage = buffering_map()
    seen = []
    if kind == "flask":
        class Client(werkzeug.test.Client):
            def get(self, *args, **kwargs):
                seen.append((args, kwargs))
                return super().get(*args, **kwargs)

        def make():
            return Client(flask_client().application)
        kwargs = {"headers": {"X-Token": "t"}}
    else:
        class Client(django.test.Client):
            def get(self, *args, **kwargs):
                seen.append((args, kwargs))
                return super().get(*args, **kwargs)

        make, kwargs = Client, {"HTTP_X_TOKEN": "t"}
    untracked = CALL_FORMS[form](make().get, ["/pets/3"], kwargs)
    client = make()
    getattr(coverage, kind).track_client(client)
    response = CALL_FORMS[form](client.get, ["/pets/3"], kwargs)
    assert response.status_code == untracked.status_code == 200
    assert seen[0] == seen[1] and len(seen) == 2
    [entry] = coverage.drain_interactions()
    assert entry["url"].endswith("/pets/3") and entry["status_code"] == 200
    assert {name.lower(): value for name, value in entry["headers"].items()}["x-token"] == "t"


def test_response_without_the_request_attribute_raises_and_records_nothing():
    coverage = buffering_map()

    class Bare(werkzeug.test.Client):
        def get(self, *args, **kwargs):
            return object()

    client = coverage.flask.track_client(Bare(flask.Flask("bare")))
    with pytest.raises(AttributeError):
        client.get("/pets/1")
    assert coverage.drain_interactions() == []


# ---- Django

class OwnContent(django.http.HttpResponse):
    content = django.http.HttpResponse.content.getter(lambda self: b"own")


def written():
    response = django.http.HttpResponse(b"a")
    response.write("\u00e9")
    return response


def with_container(container):
    response = django.http.HttpResponse()
    response._container = container
    return response


# A Django response's content: bytes, written to, empty, a subclass, items that are bytes-like or in a
# tuple, a class with a content of its own.
DJANGO_CONTENTS = {
    "bytes": lambda: django.http.HttpResponse(b"ab"),
    "written": written,
    "empty": lambda: django.http.HttpResponse(b""),
    "json": lambda: django.http.JsonResponse({"a": 1}),
    "bytes-like item": lambda: with_container([b"a", memoryview(b"b"), bytearray(b"c")]),
    "tuple": lambda: with_container((b"a", b"b")),
    "own content": lambda: OwnContent(b"ab"),
}


@pytest.mark.parametrize("case", DJANGO_CONTENTS)
def test_a_django_response_body_is_its_content(case):
    response = DJANGO_CONTENTS[case]()
    coverage = bodies_map()
    coverage.django.record(django.test.RequestFactory().get("/pets/1"), response)
    assert coverage.drain_interactions()[0]["response_body"] == (response.content or None)

# A class changed after its responses were read, where what the reader found out about the class is
# kept per class: the change is seen at the next response.
CHANGED_CLASSES = {
    "ClosingIterator.__next__": (
        lambda: werkzeug.wrappers.Response(werkzeug.wsgi.ClosingIterator(iter([b"a"]))),
        werkzeug.wsgi.ClosingIterator, "__next__", lambda self: self._next().upper(), b"A"),
    "HttpResponse.content": (
        lambda: django.http.HttpResponse(b"a"),
        django.http.HttpResponse, "content", property(lambda self: b"patched", django.http.HttpResponse.content.fset), b"patched"),
}


@pytest.mark.parametrize("case", CHANGED_CLASSES)
def test_a_class_changed_after_a_read_is_asked_again(monkeypatch, case):
    make, cls, name, value, changed = CHANGED_CLASSES[case]
    coverage = bodies_map()
    plugin, request = (coverage.flask, werkzeug.wrappers.Request(werkzeug.test.create_environ("/pets"))) \
        if cls is werkzeug.wsgi.ClosingIterator else (coverage.django, django.test.RequestFactory().get("/pets/1"))
    plugin.record(request, make())
    monkeypatch.setattr(cls, name, value)
    plugin.record(request, make())
    assert [entry["response_body"] for entry in coverage.drain_interactions()] == [b"a", changed]


def test_django_client_records_each_request():
    coverage = buffering_map()
    client = django.test.Client()
    assert coverage.django.track_client(client) is client
    assert {type(getattr(client, name)).__name__ for name in METHODS} == {"MethodWrapper"}
    response = client.get("/pets/3", {"a": "1"}, HTTP_X_TOKEN="t")
    assert response.json() == {"id": 3}
    client.post("/pets", b"rex", content_type="text/plain")
    client.get("/empty")
    first, second, third = coverage.drain_interactions()
    assert (first["method"], first["url"], first["body"], first["status_code"], first["response_body"]) == \
        ("GET", "http://testserver/pets/3?a=1", None, 200, b'{"id": 3}')
    assert first["headers"]["X-TOKEN"] == "t" and first["elapsed"] > 0
    assert (second["method"], second["body"], second["headers"]["CONTENT-TYPE"], second["status_code"]) == \
        ("POST", b"rex", "text/plain", 201)
    assert (third["status_code"], third["response_body"]) == (204, None)


def test_django_form_and_multipart_bodies_are_recorded_as_sent():
    # The view reads the upload as a stream, after which Django can no longer give `body`: the body
    # recorded is the one the client sent.
    import io

    coverage = buffering_map()
    client = coverage.django.track_client(django.test.Client())
    upload = io.BytesIO(b"hello")
    upload.name = "a.txt"
    response = client.post("/upload", {"name": "x", "file": upload})
    assert response.json() == {"files": ["file"], "post": {"name": ["x"]}}
    client.post("/upload", "name=x&kind=cat", content_type="application/x-www-form-urlencoded")
    multipart, form = coverage.drain_interactions()
    assert multipart["headers"]["CONTENT-TYPE"].startswith("multipart/form-data; boundary=")
    assert b'name="file"; filename="a.txt"' in multipart["body"] and b"hello" in multipart["body"]
    assert form["body"] == b"name=x&kind=cat"


def test_django_async_client_records_the_body_as_sent():
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient())
    response = asyncio.run(client.post("/upload", "name=x", content_type="application/x-www-form-urlencoded"))
    assert response.json() == {"files": [], "post": {"name": ["x"]}}
    [entry] = coverage.drain_interactions()
    assert entry["body"] == b"name=x"


@pytest.mark.parametrize("asynchronous", [False, True])
def test_django_redirect_chain_is_recorded_hop_by_hop(asynchronous):
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient() if asynchronous else django.test.Client())
    call = client.get("/hop/2", follow=True)
    response = asyncio.run(call) if asynchronous else call
    assert response.status_code == 200 and response.redirect_chain == [("/hop/1", 302), ("/pets/9", 302)]
    assert [(e["url"], e["status_code"]) for e in coverage.drain_interactions()] == [
        ("http://testserver/hop/2", 302), ("http://testserver/hop/1", 302), ("http://testserver/pets/9", 200)]


def test_django_generic_is_not_recorded():
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.Client())
    assert client.generic("GET", "/pets/1").status_code == 200
    assert coverage.drain_interactions() == []


def test_flask_redirect_chain_is_recorded_hop_by_hop():
    coverage = buffering_map()
    app = flask.Flask("hops")

    @app.get("/hop/<int:n>")
    def hop(n):
        return flask.redirect(f"/hop/{n - 1}" if n > 1 else "/end")

    app.get("/end")(lambda: {"done": True})
    client = coverage.flask.track_client(app.test_client())
    response = client.get("/hop/2", follow_redirects=True)
    assert response.get_json() == {"done": True} and len(response.history) == 2
    assert [(e["url"], e["status_code"]) for e in coverage.drain_interactions()] == [
        ("http://localhost/hop/2", 302), ("http://localhost/hop/1", 302), ("http://localhost/end", 200)]


def test_flask_post_that_redirects_is_recorded():
    # werkzeug closes the first request's input before following the redirect.
    coverage = buffering_map()
    app = flask.Flask("login")
    app.post("/login", endpoint="login")(lambda: flask.redirect("/end"))
    app.get("/end", endpoint="end")(lambda: {"done": True})
    client = coverage.flask.track_client(app.test_client())
    response = client.post("/login", data={"user": "a"}, follow_redirects=True)
    assert response.get_json() == {"done": True}
    assert [(e["url"], e["status_code"]) for e in coverage.drain_interactions()] == [
        ("http://localhost/login", 302), ("http://localhost/end", 200)]


def test_django_async_client_records_when_the_coroutine_completes():
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient())
    assert {type(getattr(client, name)).__name__ for name in METHODS} == {"AsyncMethodWrapper"}

    async def run():
        awaitable = client.get("/pets/4")
        assert coverage.drain_interactions() == []  # nothing before the coroutine completes
        return await awaitable

    response = asyncio.run(run())
    assert response.status_code == 200
    [entry] = coverage.drain_interactions()
    assert (entry["url"], entry["response_body"]) == ("http://testserver/pets/4", b'{"id": 4}')


def test_django_async_failures_and_throw():
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient(raise_request_exception=True))

    async def failing():
        return await client.get("/fail")

    with pytest.raises(LookupError, match="view failed"):
        asyncio.run(failing())
    awaitable = client.get("/pets/1")
    with pytest.raises(KeyError, match="thrown in"):
        awaitable.throw(KeyError("thrown in"))
    assert coverage.drain_interactions() == []


def test_async_step_after_completion_calls_the_coroutine_again():
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient())
    awaitable = client.get("/pets/5")

    async def run():
        return await awaitable

    asyncio.run(run())
    with pytest.raises(RuntimeError):
        awaitable.send(None)
    assert len(coverage.drain_interactions()) == 1


def test_django_track_client_refusals():
    coverage = buffering_map()
    with pytest.raises(TypeError, match=r"^Expected an instance of `django.test.Client`, "
                                        r"`django.test.AsyncClient`, or their subclasses$"):
        coverage.django.track_client(flask_client())


def test_view_recording_into_the_same_map_does_not_conflict():
    # The wrapper holds no borrow of the map while the wrapped request runs.
    coverage = buffering_map()
    app = flask.Flask("nested")

    @app.get("/pets")
    def pets():
        coverage.record(type("R", (), {"method": "GET", "url": "http://inner/pets", "headers": {}, "body": None})(),
                        None)
        return {}

    client = coverage.flask.track_client(app.test_client())
    client.get("/pets")
    assert [entry["url"] for entry in coverage.drain_interactions()] == ["http://inner/pets", "http://localhost/pets"]


def test_internal_failure_inside_a_view_is_not_swallowed():
    coverage = buffering_map()
    failure = internal_failure_type()
    app = flask.Flask("failing")
    app.testing = True

    @app.get("/pets")
    def pets():
        raise failure("Already borrowed: raised by a nested recording")

    client = coverage.flask.track_client(app.test_client())
    with pytest.raises(failure, match="^Already borrowed: raised by a nested recording$"):
        client.get("/pets")


# ---- streamed responses: recorded as far as the test reads them

def streaming_flask_client():
    app = flask.Flask("streams")

    @app.get("/stream")
    def stream():
        return flask.Response(django_app.chunks(200))

    @app.get("/endless")
    def endless():
        return flask.Response(django_app.chunks(None))

    return app.test_client()


async def first_async(response):
    return await anext(aiter(response.streaming_content))


async def whole_async(response):
    return b"".join([chunk async for chunk in response.streaming_content])


# How each kind of client is made, the query that picks its view's stream, and how a test reads the
# first chunk or the whole body. Django's AsyncClient serves a view's synchronous or asynchronous
# iterator as it is.
STREAM_KINDS = {
    "flask": (streaming_flask_client, "", lambda r: next(r.iter_encoded()), lambda r: r.get_data()),
    "django": (django.test.Client, "", lambda r: next(iter(r.streaming_content)),
               lambda r: b"".join(r.streaming_content)),
    "django async, sync stream": (django.test.AsyncClient, "", lambda r: next(iter(r.streaming_content)),
                                  lambda r: b"".join(r.streaming_content)),
    "django async, async stream": (django.test.AsyncClient, "?async=1", first_async, whole_async),
}
STREAMED = b"".join(b"chunk %d;" % n for n in range(200))

# path, what the test reads (its first chunk, the whole body, its status), and what is recorded once the
# response is closed: (path, body) or nothing.
STREAM_CASES = {
    "endless, first chunk": ("/endless", "first", [("endless", None)]),
    "finite, first chunk": ("/stream", "first", [("stream", None)]),
    "finite, read whole": ("/stream", "whole", [("stream", STREAMED)]),
    "finite, never read": ("/stream", "status", [("stream", None)]),
}


@pytest.mark.parametrize("kind", STREAM_KINDS)
@pytest.mark.parametrize("case", STREAM_CASES)
def test_streamed_responses_are_read_only_by_the_test(kind, case):
    path, reading, recorded = STREAM_CASES[case]
    make, query, first, whole = STREAM_KINDS[kind]
    use = {"first": first, "whole": whole, "status": lambda r: r.status_code}[reading]

    def run(client):
        django_app.produced.clear()

        async def read_async():
            # One event loop for the request and the reading, as a test's own coroutine has.
            response = await client.get(path + query)
            result = use(response)
            return response, await result if asyncio.iscoroutine(result) else result

        if isinstance(client, django.test.AsyncClient):
            response, result = asyncio.run(read_async())
        else:
            response = client.get(path + query)
            result = use(response)
        produced = len(django_app.produced)
        response.close()
        return result, produced

    expected = run(make())
    coverage = bodies_map()
    plugin = coverage.flask if kind == "flask" else coverage.django
    assert run(plugin.track_client(make())) == expected
    assert [(e["url"].rsplit("/", 1)[1].split("?")[0], e["response_body"])
            for e in coverage.drain_interactions()] == recorded


# A streamed Flask response that names its length was made whole in memory: read at once, whatever the
# case of the name; another header's name not in ASCII before it; no length, left to the test, unless
# the client buffered it (no stream then). (headers, buffered)
SIZED_HEADERS = {
    "Content-Length": ([("Content-Length", str(len(STREAMED)))], False),
    "mixed case": ([("CONTENT-length", str(len(STREAMED)))], False),
    "non-ASCII name first": ([("X-\u00dcber", "v"), ("Content-Length", str(len(STREAMED)))], False),
    "no length": ([("X-Other", "v")], False),
    "no length, buffered": ([("X-Other", "v")], True),
}


@pytest.mark.parametrize("case", SIZED_HEADERS)
def test_a_flask_stream_that_names_its_length_is_read_at_once(case):
    headers, buffered = SIZED_HEADERS[case]
    app = flask.Flask("sized")

    @app.get("/stream")
    def stream():
        return flask.Response(django_app.chunks(200), headers=headers)

    coverage = bodies_map()
    client = coverage.flask.track_client(app.test_client())
    client.get("/stream", buffered=buffered).close()
    [entry] = coverage.drain_interactions()
    assert entry["response_body"] == (None if case == "no length" else STREAMED)


def test_a_streamed_response_neither_read_whole_nor_closed_is_not_recorded():
    coverage = bodies_map()
    for client in (coverage.flask.track_client(streaming_flask_client()),
                   coverage.django.track_client(django.test.Client())):
        assert client.get("/endless").status_code == 200
    async_client = coverage.django.track_client(django.test.AsyncClient())
    for query in ("", "?async=1"):
        assert asyncio.run(async_client.get("/endless" + query)).status_code == 200
    assert coverage.drain_interactions() == []


def test_a_stream_read_whole_is_recorded_once_closed_or_not():
    coverage = bodies_map()
    flask_response = coverage.flask.track_client(streaming_flask_client()).get("/stream")
    django_response = coverage.django.track_client(django.test.Client()).get("/stream")
    assert flask_response.get_data() == STREAMED == b"".join(django_response.streaming_content)
    flask_response.close()
    django_response.close()
    assert [e["response_body"] for e in coverage.drain_interactions()] == [STREAMED] * 2


def test_a_stream_that_breaks_is_recorded_once_and_its_error_reaches_the_test():
    # Django's test client closes the response inside the step that fails: the exchange is recorded
    # there, without a body, and the view's error is what the test sees.
    coverage = bodies_map()
    response = coverage.django.track_client(django.test.Client()).get("/broken")
    with pytest.raises(LookupError, match="^the stream broke$"):
        b"".join(response.streaming_content)
    response.close()
    assert [(e["url"], e["response_body"]) for e in coverage.drain_interactions()] == [
        ("http://testserver/broken", None)]


# ---- copies

COPIES = {"copy": copy.copy, "deepcopy": copy.deepcopy, "pickle": lambda client: pickle.loads(pickle.dumps(client))}


def copied_outcome(make, how, settings):
    """What copying a client gives: the copy's answer with its own settings, or the copy's failure."""
    try:
        copied = COPIES[how](make())
    except Exception as error:  # noqa: BLE001 (the outcome is what we compare)
        return type(error).__name__
    setattr(copied, settings, {"HTTP_X_COPY": "1"})
    return copied.get("/pets/1").status_code


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("kind", ["flask", "django"])
def test_copies_of_a_tracked_client_behave_as_untracked_and_record_into_the_same_map(kind, how):
    make = flask_client if kind == "flask" else django.test.Client
    settings = "environ_base" if kind == "flask" else "defaults"
    coverage = buffering_map()
    tracked = copied_outcome(lambda: getattr(coverage, kind).track_client(make()), how, settings)
    assert tracked == copied_outcome(make, how, settings)
    recorded = [{k.upper(): v for k, v in e["headers"].items()}.get("X-COPY") for e in coverage.drain_interactions()]
    # A copy sends through itself (its own settings) into the same map; a pickled client loads
    # untracked, as the map cannot travel with it.
    assert recorded == ([] if how == "pickle" or not isinstance(tracked, int) else ["1"])
