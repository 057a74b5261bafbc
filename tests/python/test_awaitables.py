"""The awaitables that the async hook and the async Django client's wrappers return stand in for
coroutines: asyncio takes them wherever it takes a coroutine, and a finished one stepped again raises
what a finished coroutine raises, recording nothing twice; throw() takes what a coroutine's takes."""
import asyncio
import collections.abc
import warnings

import httpx
import pytest

import django_app
from recording_objects import buffering_map, closed_response

django_app.setup()
import django.test  # noqa: E402 (needs the settings above)


def hook_awaitable(coverage):
    hook = coverage.httpx.track_client(httpx.AsyncClient()).event_hooks["response"][0]
    return hook(closed_response()), None


def django_awaitable(coverage):
    client = coverage.django.track_client(django.test.AsyncClient())
    return client.get("/pets/7"), 200


MAKERS = {"async hook": hook_awaitable, "django async client": django_awaitable}


def result_of(value):
    return getattr(value, "status_code", value)


async def awaited(awaitable):
    return await awaitable


async def in_task(awaitable):
    return await asyncio.create_task(awaitable)


async def ensured(awaitable):
    return await asyncio.ensure_future(awaitable)


async def gathered(awaitable):
    return (await asyncio.gather(awaitable))[0]


RUNNERS = {
    "asyncio.run": asyncio.run,
    "await": lambda a: asyncio.run(awaited(a)),
    "create_task": lambda a: asyncio.run(in_task(a)),
    "ensure_future": lambda a: asyncio.run(ensured(a)),
    "gather": lambda a: asyncio.run(gathered(a)),
}


@pytest.mark.parametrize("maker", MAKERS)
@pytest.mark.parametrize("runner", RUNNERS)
def test_asyncio_takes_the_awaitables_as_coroutines(maker, runner):
    coverage = buffering_map()
    awaitable, expected = MAKERS[maker](coverage)
    assert isinstance(awaitable, collections.abc.Coroutine)
    assert result_of(RUNNERS[runner](awaitable)) == expected
    assert len(coverage.drain_interactions()) == 1


async def coroutine():
    return None


def outcome(step):
    """What a step raises (type and text), or what it returns; and the warnings it gives."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = ("returned", step())
        except BaseException as error:  # noqa: BLE001 (the outcome is what we compare)
            result = (type(error).__name__, str(error), getattr(error, "args", ()))
    return result, [w.category for w in caught if w.category is DeprecationWarning]


# Steps into an awaitable, the same as into a coroutine: finished, and before the end.
FINISHED_STEPS = {
    "send": lambda a: a.send(None),
    "await again": lambda a: asyncio.run(awaited(a)),
    "throw instance": lambda a: a.throw(KeyError("thrown")),
    "throw class": lambda a: a.throw(KeyError),
    "throw three arguments": lambda a: a.throw(KeyError, KeyError("thrown"), None),
    "throw a non-exception": lambda a: a.throw(42),
    "throw a bad traceback": lambda a: a.throw(KeyError, None, 42),
    "close": lambda a: a.close(),
}
FRESH_STEPS = {
    "throw three arguments": lambda a: a.throw(KeyError, "value", None),
    "throw class and tuple": lambda a: a.throw(KeyError, ("a", "b")),
    "throw instance and value": lambda a: a.throw(KeyError("x"), "value"),
    "throw nothing": lambda a: a.throw(),
}


@pytest.mark.parametrize("maker", MAKERS)
def test_steps_answer_as_a_coroutine_does(maker):
    coverage = buffering_map()
    for name, step in FINISHED_STEPS.items():
        awaitable, _ = MAKERS[maker](coverage)
        asyncio.run(awaited(awaitable))
        finished = coroutine()
        asyncio.run(awaited(finished))
        assert outcome(lambda: step(awaitable)) == outcome(lambda: step(finished)), name
    # Unlike a coroutine the awaitable is its own iterator: a step by next() is a send(None).
    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        next(awaitable)
    assert len(coverage.drain_interactions()) == len(FINISHED_STEPS)
    for name, step in FRESH_STEPS.items():
        awaitable, _ = MAKERS[maker](coverage)
        fresh = coroutine()
        assert outcome(lambda: step(awaitable)) == outcome(lambda: step(fresh)), name
        awaitable.close()
        fresh.close()
    assert coverage.drain_interactions() == []


@pytest.mark.parametrize("maker", MAKERS)
def test_closed_or_thrown_into_before_the_end_records_nothing(maker):
    coverage = buffering_map()
    closed, _ = MAKERS[maker](coverage)
    assert closed.close() is None
    with pytest.raises(RuntimeError, match="^cannot reuse already awaited coroutine$"):
        closed.send(None)
    thrown, _ = MAKERS[maker](coverage)
    with pytest.raises(ValueError, match="thrown in"):
        thrown.throw(ValueError("thrown in"))
    refused, _ = MAKERS[maker](coverage)
    with pytest.raises(TypeError):
        refused.throw(42)
    # A throw refused for its argument leaves the call unstarted, as a coroutine's does: closed, it
    # does not warn that it was never awaited.
    refused.close()
    assert coverage.drain_interactions() == []


def test_a_cancelled_task_records_nothing():
    coverage = buffering_map()
    client = coverage.django.track_client(django.test.AsyncClient())

    async def run():
        task = asyncio.create_task(client.get("/pets/1"))
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task

    asyncio.run(run())
    assert coverage.drain_interactions() == []
