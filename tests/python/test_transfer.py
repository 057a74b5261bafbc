"""Worker transfer data and operation errors: get_options, get_schema, record_error, drain_errors."""
import inspect
import threading

import pytest

import lumivore_plainfold as m
from conftest import PETSTORE


def test_signatures_and_docstrings():
    cls = m.CoverageMap
    assert cls.record_error.__text_signature__ == "($self, method, path, message)"
    assert cls.record_error.__doc__.startswith("Record an error message against an operation.")
    assert cls.drain_errors.__doc__.startswith("Drain buffered operation errors as a list of dicts with keys")
    assert cls.get_options.__doc__.startswith("Return the arguments this map was built with")
    assert cls.get_schema.__doc__.startswith("Return the stored `OpenAPI` schema dict")


def test_record_error_keeps_every_call_while_buffering():
    coverage = m.CoverageMap.from_dict(PETSTORE, base_path="/api", buffering=True)
    coverage.record_error("get", "/pets", "boom")
    coverage.record_error("GET", "/pets", "boom")
    coverage.record_error("post", "/nowhere", "lost")
    coverage.record_error(method="get", path="/api/pets", message="double prefix")
    assert coverage.drain_errors() == [
        {"method": "GET", "path": "/pets", "message": "boom"},
        {"method": "GET", "path": "/pets", "message": "boom"},
        {"method": "POST", "path": "/nowhere", "message": "lost"},
        {"method": "GET", "path": "/api/pets", "message": "double prefix"},
    ]
    assert coverage.drain_errors() == []


def test_record_error_without_buffering_keeps_nothing_to_drain():
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=False)
    coverage.record_error("get", "/pets", "boom")
    assert coverage.drain_errors() == []
    assert coverage.get_options() == {"base_path": None, "location": None}
    assert coverage.get_schema() is None


@pytest.mark.parametrize("args, exception, message", [
    (("FETCH", "/pets", "x"), ValueError,
     "Invalid HTTP method: FETCH. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY"),
    ((" get", "/pets", "x"), ValueError, None),
    ((1, "/pets", "x"), TypeError, "argument 'method': 'int' object is not an instance of 'str'"),
    (("get", None, "x"), TypeError, "argument 'path': 'None' is not an instance of 'str'"),
    (("get", "/pets"), TypeError, None),
])
def test_record_error_refusals(args, exception, message):
    coverage = m.CoverageMap.from_dict(PETSTORE)
    with pytest.raises(exception) as raised:
        coverage.record_error(*args)
    if message:
        assert str(raised.value) == message


def test_sharing_calls_run_together():
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=True)
    errors = []
    barrier = threading.Barrier(8)

    def reader():
        barrier.wait()
        try:
            for _ in range(200):
                coverage.get_options()
                coverage.get_schema()
        except Exception as error:  # noqa: BLE001 (collected and asserted below)
            errors.append(error)

    threads = [threading.Thread(target=reader) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
