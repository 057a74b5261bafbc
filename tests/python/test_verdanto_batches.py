"""CoverageMap.record_verdanto_interactions: the outside testing tool's batches, read from small objects
shaped like the tool's interactions, recorded against the operation the call names."""
from types import SimpleNamespace as NS

import pytest

import lumivore_plainfold as m
from conftest import PETSTORE
from recording_objects import (Traced, buffering_map, calls_while_held, generic_request, held_map, internal_failure_type,
                               served_after_the_held_batch)

KEY = "lumivore|schema|GET|/pets/{id}|path|id|"


def item(url="http://api.test/pets/1", response=True, timestamp=1.0, **request):
    request_attrs = dict(url=url, body=None, headers={})
    request_attrs.update(request)
    answer = NS(status_code=200, elapsed=0.5, body=b"{}", headers={"Content-Type": "application/json"})
    return NS(request=NS(**request_attrs), response=answer if response is True else response, timestamp=timestamp)


def test_batch_answers_the_counters_each_interaction_raised():
    coverage = buffering_map()
    answer = coverage.record_verdanto_interactions("get", "/pets/{id}", [item(), item("http://api.test/pets/5")])
    assert answer == [
        (KEY, "valid"), (KEY + "/maximum", "valid"), (KEY + "/type", "valid"),
        (KEY, "invalid"), (KEY + "/maximum", "invalid"), (KEY + "/type", "valid"),
    ]
    entries = coverage.drain_interactions()
    assert [(e["path"], e["method"], e["url"], e["timestamp"]) for e in entries] == [
        ("/pets/{id}", "GET", "http://api.test/pets/1", 1.0), ("/pets/{id}", "GET", "http://api.test/pets/5", 1.0)]
    assert (entries[0]["status_code"], entries[0]["elapsed"], entries[0]["response_body"]) == (200, 0.5, b"{}")


def test_a_batch_counts_after_the_recordings_made_before_it():
    """A recording may return before its counts are raised; a batch raises them first, so the times of
    first sight (and of completion) follow the order of the calls."""
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=False)
    coverage.record(generic_request(url="http://api.test/pets/1"), None, 1.0)
    coverage.record_verdanto_interactions("GET", "/pets/{id}", [item(timestamp=2.0)])
    assert coverage.statistic()["operations"]["timeline"] == [(1.0, 1)]
    assert coverage.operation_report("GET", "/pets/{id}")["hits"] == 2


def test_operation_path_is_taken_unchanged():
    coverage = m.CoverageMap.from_dict(PETSTORE, base_path="/api", buffering=True)
    assert coverage.record_verdanto_interactions("GET", "/pets/{id}", [item()]) == []
    answer = coverage.record_verdanto_interactions("GET", "/api/pets/{id}", [item("http://api.test/api/pets/1")])
    assert answer[0] == ("lumivore|schema|GET|/api/pets/{id}|path|id|", "valid")
    # Both batches reach the buffer with the path they were given, recorded or not.
    assert [entry["path"] for entry in coverage.drain_interactions()] == ["/pets/{id}", "/api/pets/{id}"]


def test_empty_batch_and_unknown_operation():
    coverage = buffering_map()
    coverage.record(generic_request(), None)
    assert coverage.record_verdanto_interactions("GET", "/pets/{id}", []) == []
    assert coverage.record_verdanto_interactions("DELETE", "/pets/{id}", [item()]) == []
    assert [entry["path"] for entry in coverage.drain_interactions()] == [None, "/pets/{id}"]


def test_item_without_response_has_no_response_part():
    coverage = buffering_map()
    coverage.record_verdanto_interactions("GET", "/pets/{id}", [item(response=None)])
    [entry] = coverage.drain_interactions()
    assert (entry["status_code"], entry["elapsed"], entry["response_body"], entry["response_headers"]) == \
        (None, None, None, {})


class StrSubclass(str):
    pass


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("bad_item, message", [
    (item(timestamp=None), "TypeError: 'None' is not an instance of 'int'"),
    (item(timestamp=True), "TypeError: 'bool' object is not an instance of 'int'"),
    (item(url=StrSubclass("http://api.test/pets/1")), "TypeError: 'StrSubclass' object is not an instance of 'str'"),
    (item(url="/pets/1"), "ValueError: Invalid request URL: relative URL without a base"),
    (item(headers=None), "TypeError: Expected a dictionary for `headers` attribute"),
    (item(response=NS(status_code=70000, elapsed=0.1, body=None, headers={})),
     "OverflowError: out of range integral type conversion attempted"),
    (NS(response=None, timestamp=1.0), "AttributeError: 'types.SimpleNamespace' object has no attribute 'request'"),
    (Traced([], "item", request=Unprintable()), "Unprintable: <exception str() failed>"),
])
def test_unreadable_items_are_reported_with_their_index(bad_item, message):
    coverage = buffering_map()
    with pytest.raises(ValueError) as raised:
        coverage.record_verdanto_interactions("GET", "/pets/{id}", [item(), bad_item])
    assert str(raised.value) == f"Error parsing interaction at index 1: {message}"
    assert raised.value.__cause__ is None and raised.value.__context__ is None
    assert coverage.drain_interactions() == []  # nothing of the batch, not even its good first item


class Stopper(KeyboardInterrupt):
    pass


@pytest.mark.parametrize("raised", [KeyboardInterrupt(), SystemExit(3), Stopper(), "internal-failure"])
def test_non_exception_failures_of_an_item_pass_unchanged(raised):
    if raised == "internal-failure":
        raised = internal_failure_type()("Already borrowed: raised inside an item")
    coverage = buffering_map()
    with pytest.raises(type(raised)) as caught:
        coverage.record_verdanto_interactions("GET", "/pets/{id}", [item(), Traced([], "item", request=raised)])
    # The internal-failure exception comes back as a new one with the same text (it is re-raised as the
    # module's own stop); the others are the very exception raised.
    assert type(caught.value) is type(raised) and str(caught.value) == str(raised)
    assert coverage.drain_interactions() == []


def test_arguments():
    coverage = buffering_map()
    with pytest.raises(ValueError) as raised:
        coverage.record_verdanto_interactions("FETCH", "/pets/{id}", [item()])
    assert str(raised.value).startswith("Invalid HTTP method: FETCH. Possible values: ")
    for args, message in [
        ((1, "/pets", []), "argument 'method': 'int' object is not an instance of 'str'"),
        (("GET", None, []), "argument 'path': 'None' is not an instance of 'str'"),
        (("GET", "/pets", (item(),)), "argument 'interactions': 'tuple' object is not an instance of 'list'"),
    ]:
        with pytest.raises(TypeError) as raised:
            coverage.record_verdanto_interactions(*args)
        assert str(raised.value) == message
    with pytest.raises(TypeError):
        coverage.record_verdanto_interactions("GET", "/pets")
    assert type(coverage).record_verdanto_interactions.__text_signature__ == "($self, method, path, interactions)"


def test_lone_surrogates_become_replacement_characters():
    coverage = buffering_map()
    coverage.record_verdanto_interactions(StrSubclass("get"), "/pets/\ud800", [item()])
    replaced = "/pets/\ud800".encode("utf-8", "surrogatepass").decode("utf-8", "replace")
    assert coverage.drain_interactions()[0]["path"] == replaced


def test_list_changed_by_item_code_during_the_walk():
    coverage = buffering_map()
    batch = []

    class Growing:
        response = None
        timestamp = 1.0

        @property
        def request(self):
            batch.append(item("http://api.test/pets/9"))
            return NS(url="http://api.test/pets/1", body=None, headers={})

    batch.extend([Growing(), item()])
    coverage.record_verdanto_interactions("GET", "/pets/{id}", batch)
    assert len(coverage.drain_interactions()) == 2  # items appended meanwhile are not read

    class Shrinking(Growing):
        @property
        def request(self):
            del batch[1:]
            return NS(url="http://api.test/pets/1", body=None, headers={})

    batch[:] = [Shrinking(), item(), item()]
    coverage.record_verdanto_interactions("GET", "/pets/{id}", batch)
    assert len(coverage.drain_interactions()) == 1


def test_items_are_read_under_the_maps_mark_and_a_held_map_is_waited_for():
    coverage = held_map()

    class Nested:
        response = None
        timestamp = 1.0

        @property
        def request(self):
            coverage.drain_interactions()
            return NS(url="http://api.test/pets/1", body=None, headers={})

    with pytest.raises(ValueError, match=r"^Error parsing interaction at index 0: RuntimeError: Already borrowed$"):
        coverage.record_verdanto_interactions("GET", "/pets/{id}", [Nested()])
    [result] = calls_while_held(
        coverage, [lambda: coverage.record_verdanto_interactions("GET", "/pets/{id}", [item()])])
    assert isinstance(result, list)  # waited for the other thread, then recorded
    assert served_after_the_held_batch(coverage.drain_interactions()) == ["http://api.test/pets/1"]
