"""drain_interactions: the buffered exchanges handed out as plain dicts, and the buffer left empty."""
import lumivore_plainfold as m
from conftest import PETSTORE
from recording_objects import buffering_map, generic_request, generic_response


def test_without_buffering_nothing_is_kept():
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=False)
    coverage.record(generic_request(), generic_response())
    assert coverage.drain_interactions() == []


def test_drain_takes_every_entry_once_recorded_or_not():
    coverage = buffering_map()
    coverage.record(generic_request(url="http://api.test/pets/1"), generic_response(body=None))
    # The batch call records the pending entry first, then appends its own items as recorded.
    coverage.record_verdanto_interactions("GET", "/pets/{id}", [])
    coverage.record(generic_request(url="http://api.test/pets/2"), None)
    first, second = coverage.drain_interactions()
    assert (first["status_code"], first["response_body"], second["status_code"]) == (200, None, None)
    assert coverage.drain_interactions() == []
    coverage.record(generic_request(), None)
    assert len(coverage.drain_interactions()) == 1


def test_signature_and_docstring():
    method = m.CoverageMap.drain_interactions
    assert method.__text_signature__ == "($self)"
    assert method.__doc__.startswith("Drain buffered interactions as a list of plain dicts for xdist transport.\n\n"
                                     "Each dict has keys: method (str), path (str | None), url (str),")
    assert method.__doc__.endswith("Returns an empty list if buffering was not enabled.")
