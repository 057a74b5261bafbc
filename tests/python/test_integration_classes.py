"""The classes reached through a CoverageMap (plugins, hooks, wrappers, awaitables): names, constructors,
text signatures, docstrings, finality, and the borrow rules of concurrent use."""
import datetime
import threading

import flask
import httpx
import pytest

import django_app
from conftest import assert_documented, public_members
from recording_objects import (Traced, buffering_map, generic_request, internal_failure_type,
                               calls_while_held, Gate, held_map,
                               served_after_the_held_batch)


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


def test_classes_are_builtin_final_and_show_their_signature():
    coverage, found = classes()
    for name, cls in found.items():
        assert cls.__module__ == "builtins" and cls.__qualname__ == name
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        instance_dict = "__dict__" in cls.__dict__
        assert not instance_dict, name
        if name in CONSTRUCTED:
            assert cls.__text_signature__ == CONSTRUCTED[name]
    assert found["MethodWrapper"].__doc__.startswith(
        "Shared method wrapper for test client integrations (Django, Flask, etc.)\n\n")
    for cls_name, member, signature in MEMBERS:
        method = getattr(found[cls_name], member)
        assert method.__text_signature__ == signature, (cls_name, member)


def test_every_class_and_public_member_is_documented():
    django_app.setup()
    import django.test

    coverage, found = classes()
    client = coverage.django.track_client(django.test.AsyncClient())
    awaitable = client.get("/pets")
    found["AsyncMethodWrapper"] = type(client.get)
    found["AsyncMethodCallAwaitable"] = type(awaitable)
    awaitable.close()
    for name, cls in found.items():
        assert_documented(name, name, cls)
        for member_name, member in public_members(cls).items():
            assert_documented(name, member_name, member)
    # An instance of a wrapper shows the replaced method's docstring, not its class's.
    assert client.get.__doc__ == client.get.__wrapped__.__doc__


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
    assert type(client.get).__doc__.startswith(
        "Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
        "coroutine and wraps it in `AsyncMethodCallAwaitable`.\n\n")
    assert type(awaitable).__qualname__ == "AsyncMethodCallAwaitable"
    assert type(awaitable).__doc__.startswith(
        "Awaitable that delegates to the underlying async Django test client coroutine,\n"
        "then records coverage when the coroutine completes.\n\n")
    assert type(awaitable).send.__text_signature__ == "($self, value)"
    assert type(awaitable).throw.__text_signature__ == "($self, typ, val=None, tb=None, /)"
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


def test_a_map_held_by_another_thread_makes_every_kind_of_call_wait():
    coverage = held_map()
    plugin = coverage.requests
    hook = coverage.requests.response_hook()
    response = Traced([], "response", request=generic_request(url="http://api.test/pets/3"), status_code=200,
                      elapsed=datetime.timedelta(seconds=1), content=b"", headers={})
    calls = [
        coverage.statistic,
        lambda: coverage.record(generic_request(url="http://api.test/pets/1"), None),
        coverage.get_options,
        lambda: coverage.requests,
        lambda: plugin.record(generic_request(url="http://api.test/pets/2"), None),
        lambda: hook(response),
        coverage.drain_errors,
    ]
    results = calls_while_held(coverage, calls)
    # Every call waited for the holder (CoverageMap.record reads its objects meanwhile and waits to hand
    # its exchange over), then went through.
    assert not any(isinstance(result, BaseException) for result in results), results
    assert sorted(served_after_the_held_batch(coverage.drain_interactions())) == \
        [f"http://api.test/pets/{n}" for n in (1, 2, 3)]


def test_reentry_from_the_holding_thread_is_refused_with_the_borrow_texts():
    coverage = buffering_map()
    failure = internal_failure_type()
    plugin = coverage.requests
    hook = coverage.requests.response_hook()
    outcomes = []

    def attempt(call):
        try:
            call()
            outcomes.append(None)
        except BaseException as error:  # noqa: BLE001 (the type and text are checked below)
            outcomes.append((type(error), str(error)))

    def inside():  # runs on the thread that holds the map, inside check_thresholds
        response = Traced([], "response", request=generic_request(), status_code=200,
                          elapsed=datetime.timedelta(seconds=1), content=b"", headers={})
        attempt(coverage.statistic)
        attempt(lambda: coverage.record(generic_request(), None))
        attempt(coverage.get_options)
        attempt(lambda: coverage.requests)
        attempt(lambda: plugin.record(generic_request(), None))
        attempt(lambda: hook(response))

    gate = Gate(inside)
    gate.release.set()
    coverage.check_thresholds(operations=gate)
    recording_text = "Already borrowed: the coverage map is in use by another call while recording"
    assert outcomes == [
        (RuntimeError, "Already borrowed"),
        (RuntimeError, "Already borrowed"),
        (RuntimeError, "Already mutably borrowed"),
        (RuntimeError, "Already mutably borrowed"),
        (failure, recording_text),
        (failure, recording_text),
    ]
    assert not issubclass(failure, Exception)
    # Refusals left the borrow word as it was.
    assert coverage.drain_interactions() == [] and coverage.get_options() == {"base_path": None, "location": None}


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
