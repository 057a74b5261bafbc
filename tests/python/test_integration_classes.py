"""The classes reached through a CoverageMap (plugins, hooks, wrappers, awaitables): names, constructors,
text signatures, docstrings, finality, and the borrow refusals of concurrent use."""
import datetime
import threading

import flask
import httpx
import pytest

import django_app
from recording_objects import (Traced, buffering_map, generic_request, internal_failure_type,
                               map_held_by_another_thread)


def classes():
    coverage = buffering_map()
    async_client = coverage.httpx.track_client(httpx.AsyncClient())
    async_hook = async_client.event_hooks["response"][-1]
    flask_client = coverage.flask.track_client(flask.Flask("classes").test_client())
    return coverage, {
        "RequestsPlugin": type(coverage.requests),
        "ResponseHook": type(coverage.requests.response_hook()),
        "HttpxPlugin": type(coverage.httpx),
        "SyncResponseHook": type(coverage.httpx.response_hook()),
        "AsyncResponseHook": type(async_hook),
        "AsyncResponseHookAwaitable": type(async_hook(httpx.Response(200, request=httpx.Request("GET", "http://a/")))),
        "DjangoPlugin": type(coverage.django),
        "FlaskPlugin": type(coverage.flask),
        "MethodWrapper": type(flask_client.get),
    }


CONSTRUCTED = {
    "RequestsPlugin": "(coverage)",
    "ResponseHook": "(coverage)",
    "HttpxPlugin": "(coverage)",
    "SyncResponseHook": "(coverage)",
    "AsyncResponseHook": "(coverage)",
    "AsyncResponseHookAwaitable": "(coverage, request, response, result)",
    "DjangoPlugin": "(coverage)",
    "FlaskPlugin": "(coverage)",
}

MEMBERS = [
    ("RequestsPlugin", "track_session", "($self, session)"),
    ("RequestsPlugin", "record", "($self, request, response, timestamp=None)"),
    ("RequestsPlugin", "response_hook", "($self)"),
    ("HttpxPlugin", "track_client", "($self, client)"),
    ("HttpxPlugin", "record", "($self, request, response=None, timestamp=None)"),
    ("HttpxPlugin", "response_hook", "($self)"),
    ("HttpxPlugin", "async_response_hook", "($self)"),
    ("DjangoPlugin", "track_client", "($self, client)"),
    ("DjangoPlugin", "record", "($self, request, response=None, timestamp=None, elapsed=None)"),
    ("FlaskPlugin", "track_client", "($self, client)"),
    ("FlaskPlugin", "record", "($self, request, response=None, timestamp=None, elapsed=None)"),
]


def test_classes_are_builtin_final_and_documented_by_their_signature():
    coverage, found = classes()
    for name, cls in found.items():
        assert cls.__module__ == "builtins" and cls.__qualname__ == name
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        instance_dict = "__dict__" in cls.__dict__
        assert not instance_dict, name
        if name in CONSTRUCTED:
            assert cls.__text_signature__ == CONSTRUCTED[name]
            assert not cls.__doc__
    assert found["MethodWrapper"].__doc__ == "Shared method wrapper for test client integrations (Django, Flask, etc.)"
    for cls_name, member, signature in MEMBERS:
        method = getattr(found[cls_name], member)
        assert method.__text_signature__ == signature, (cls_name, member)
        assert method.__doc__ is None


def test_constructors_check_the_map():
    coverage, found = classes()
    for name in CONSTRUCTED:
        cls = found[name]
        extra = (None, None, None) if name == "AsyncResponseHookAwaitable" else ()
        assert type(cls(coverage, *extra)) is cls
        with pytest.raises(TypeError) as raised:
            cls(42, *extra)
        assert str(raised.value) == "argument 'coverage': 'int' object is not an instance of 'CoverageMap'"
        with pytest.raises(TypeError) as raised:
            cls(None, *extra)
        assert str(raised.value) == "argument 'coverage': 'None' is not an instance of 'CoverageMap'"
    assert type(found["RequestsPlugin"](coverage=coverage)) is found["RequestsPlugin"]
    with pytest.raises(TypeError):
        found["AsyncResponseHookAwaitable"](coverage, None, None)  # all four are required


def test_classes_without_constructor_refuse_instantiation():
    django_app.setup()
    import django.test

    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient())
    awaitable = client.get("/pets")
    with pytest.raises(RuntimeError):
        awaitable.throw(RuntimeError("closes the coroutine that was never started"))
    flask_wrapper = coverage.flask.track_client(flask.Flask("x").test_client()).get
    for cls in (type(client.get), type(awaitable), type(flask_wrapper)):
        with pytest.raises(TypeError):
            cls()
    assert type(client.get).__qualname__ == "AsyncMethodWrapper"
    assert type(client.get).__doc__ == ("Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
                                        "coroutine and wraps it in `AsyncMethodCallAwaitable`.")
    assert type(awaitable).__qualname__ == "AsyncMethodCallAwaitable"
    assert type(awaitable).__doc__ == ("Awaitable that delegates to the underlying async Django test client coroutine,\n"
                                       "then records coverage when the coroutine completes.")
    assert type(awaitable).send.__text_signature__ == "($self, value)"
    assert type(awaitable).throw.__text_signature__ == "($self, exc)"
    assert type(awaitable).close.__text_signature__ == "($self)"


def test_attributes_give_a_new_plugin_each_read_and_have_no_setter():
    coverage = buffering_map()
    assert coverage.requests is not coverage.requests
    assert type(coverage.requests) is type(coverage.requests)
    for name in ("requests", "httpx", "django", "flask"):
        with pytest.raises(AttributeError):
            setattr(coverage, name, None)


def test_internal_failure_is_a_base_exception_only():
    failure = internal_failure_type()
    assert issubclass(failure, BaseException) and not issubclass(failure, Exception)


def test_a_busy_map_refuses_every_kind_of_call_from_another_thread():
    coverage = buffering_map()
    failure = internal_failure_type()
    plugin = coverage.requests
    hook = coverage.requests.response_hook()
    with map_held_by_another_thread(coverage):
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            coverage.drain_interactions()
        log = []
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            coverage.record(generic_request(log), None)
        assert log == []  # refused before anything was read
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            coverage.get_options()
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            coverage.requests
        caught_as_exception = False
        with pytest.raises(failure) as raised:
            try:
                plugin.record(generic_request(), None)
            except Exception:  # noqa: BLE001 (the point: it must not catch the failure)
                caught_as_exception = True
        assert not caught_as_exception
        assert str(raised.value).startswith("Already borrowed")
        response = Traced([], "response", request=generic_request(), status_code=200,
                          elapsed=datetime.timedelta(seconds=1), content=b"", headers={})
        with pytest.raises(failure, match="^Already borrowed"):
            hook(response)
    # Refusals left the borrow word as it was: the map works again, and nothing refused was buffered.
    assert [entry["path"] for entry in coverage.drain_interactions()] == [None]  # the holder's own record
    assert coverage.get_options() == {"base_path": None, "location": None}


def test_sharing_calls_overlap_across_threads():
    coverage = buffering_map()
    errors = []
    barrier = threading.Barrier(8)

    def reader():
        barrier.wait()
        try:
            for _ in range(300):
                coverage.requests.response_hook()
                coverage.get_options()
                coverage.flask
        except Exception as error:  # noqa: BLE001 (collected and asserted below)
            errors.append(error)

    threads = [threading.Thread(target=reader) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


def test_concurrent_recordings_either_land_or_are_refused():
    # Recordings into one map from many threads are never queued: each lands in the buffer or is
    # refused with the internal-failure exception, and the buffer holds exactly the ones that landed.
    coverage = buffering_map()
    failure = internal_failure_type()
    plugin = coverage.requests
    landed = []
    refused = []
    barrier = threading.Barrier(8)

    def worker(index):
        barrier.wait()
        for n in range(200):
            try:
                plugin.record(generic_request(url=f"http://api.test/pets/{index}-{n}"), None)
                landed.append(f"http://api.test/pets/{index}-{n}")
            except failure as error:
                assert str(error).startswith("Already borrowed")
                refused.append(index)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    drained = [entry["url"] for entry in coverage.drain_interactions()]
    assert sorted(drained) == sorted(landed) and len(landed) + len(refused) == 1600
