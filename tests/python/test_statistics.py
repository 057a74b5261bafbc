"""statistic, coverage_gaps, uncovered_keywords and check_thresholds."""
import math

import pytest

import lumivore_plainfold as m
from recording_objects import generic_request, generic_response

ITEMS = {
    "openapi": "3.0.0",
    "info": {"title": "Items", "version": "1"},
    "paths": {
        "/items/{id}": {
            "get": {
                "parameters": [{"name": "id", "in": "path", "required": True,
                                "schema": {"type": "integer", "maximum": 10}}],
                "responses": {"200": {"description": "ok",
                                      "content": {"application/json": {"schema": {"type": "object",
                                                                                  "required": ["a"]}}}},
                              "default": {"description": "other"}},
            },
            "delete": {"responses": {"204": {"description": "gone"}}},
        },
    },
}


def items_map(**kwargs):
    return m.CoverageMap.from_dict(ITEMS, **kwargs)


def record_get(coverage, item_id, timestamp, body=b'{"a": 1}', elapsed=0.25, status=200):
    coverage.record(generic_request(url=f"http://api.test/items/{item_id}"),
                    generic_response(body=body, elapsed=elapsed, status_code=status), timestamp)


def test_signatures_and_docstrings():
    cls = m.CoverageMap
    assert cls.statistic.__text_signature__ == "($self)"
    assert cls.statistic.__doc__.startswith("Return the coverage summary of the whole map as a dict.")
    assert cls.uncovered_keywords.__doc__.startswith("Returns keywords without full coverage.\n\n")
    assert cls.coverage_gaps.__doc__.startswith(
        "Returns all coverage gaps as a flat list of dicts.\n\n"
        "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.\n\n")
    assert cls.check_thresholds.__text_signature__ == (
        "($self, *, operations=None, parameters=None, keywords=None, examples=None, responses=None, "
        "response_keywords=None)")
    assert cls.check_thresholds.__doc__.startswith(
        "Check per-dimension coverage thresholds.\n\nAll threshold values are percentages (0\u2013100). "
        "Dimensions with no data (total == 0)\nare silently skipped. Returns an empty list if all configured "
        "thresholds are met.\n\n`response_keywords` is not covered by any other threshold \u2014 it must be set "
        "explicitly.\n\n")
    assert ("Returns:\n    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), "
            "``minimum`` (float).") in cls.check_thresholds.__doc__


def test_empty_paths_table():
    coverage = m.CoverageMap.from_dict({"openapi": "3.0.0", "paths": {}})
    stats = coverage.statistic()
    assert stats == {
        "operations": {"seen": 0, "total": 0, "timeline": []},
        "parameters": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 0, "timeline": []},
        "keywords": {"positive": 0, "negative": 0, "partial": 0, "full": 0, "total": 0, "timeline": []},
        "examples": {"seen": 0, "total": 0, "timeline": []},
        "responses": {"seen": 0, "total": 0, "elapsed_total_seconds": 0.0, "timeline": []},
        "response_keywords": {"reached": 0, "violated": 0, "total": 0},
    }
    assert type(stats["responses"]["elapsed_total_seconds"]) is float
    assert coverage.coverage_gaps() == []
    assert coverage.uncovered_keywords() == []
    # A gate on a document without operations must not pass on nothing.
    assert coverage.check_thresholds(operations=80, parameters=0, examples=-1, response_keywords=100) == [
        {"dimension": "operations", "actual": 0.0, "minimum": 80.0},
        {"dimension": "response_keywords", "actual": 0.0, "minimum": 100.0}]
    not_openapi = m.CoverageMap.from_dict({"hello": "world"})
    assert [f["dimension"] for f in not_openapi.check_thresholds(operations=1, keywords=1)] == \
        ["operations", "keywords"]


def test_statistic_after_recording():
    coverage = items_map()
    record_get(coverage, 3, 20.5, elapsed=0.1)
    record_get(coverage, 30, 21.0, body=b"{}", elapsed=0.2)
    stats = coverage.statistic()
    assert list(stats) == ["operations", "parameters", "keywords", "examples", "responses", "response_keywords"]
    assert list(stats["parameters"]) == ["positive", "negative", "partial", "full", "total", "timeline"]
    assert list(stats["responses"]) == ["seen", "total", "elapsed_total_seconds", "timeline"]
    assert stats["operations"] == {"seen": 1, "total": 2, "timeline": [(20.5, 1)]}
    # "/maximum" completed by the second request; "/type" was never violated; DELETE's implicit path
    # parameter has a keyword of its own.
    assert stats["keywords"] == {"positive": 2, "negative": 1, "partial": 1, "full": 1, "total": 3,
                                 "timeline": [(21.0, 1)]}
    assert stats["parameters"]["positive"] == 1 and stats["parameters"]["negative"] == 1
    # 200 and default of GET, 204 of DELETE; the elapsed sum is the widened 32-bit sum.
    assert stats["responses"]["total"] == 3
    assert stats["responses"]["seen"] == 1
    assert stats["responses"]["elapsed_total_seconds"] == 0.30000001192092896
    assert stats["responses"]["timeline"] == [(20.5, 1)]
    assert stats["response_keywords"] == {"reached": 2, "violated": 1, "total": 2}
    for pair in stats["operations"]["timeline"]:
        assert type(pair) is tuple and type(pair[0]) is float and type(pair[1]) is int


def test_check_thresholds_compares_and_orders():
    coverage = items_map()
    record_get(coverage, 3, 1.0)
    assert coverage.check_thresholds() == []
    assert coverage.check_thresholds(operations=50.0) == []
    assert coverage.check_thresholds(operations=50.1) == [
        {"dimension": "operations", "actual": 50.0, "minimum": 50.1}]
    assert coverage.check_thresholds(operations=-5, responses=math.nan) == []
    assert coverage.check_thresholds(examples=100) == []  # no examples: skipped
    failures = coverage.check_thresholds(response_keywords=101, keywords=1, operations=51)
    assert [f["dimension"] for f in failures] == ["operations", "keywords", "response_keywords"]
    assert failures[1] == {"dimension": "keywords", "actual": 0.0, "minimum": 1.0}
    assert type(failures[0]["minimum"]) is float and type(failures[0]["actual"]) is float


def test_check_thresholds_argument_errors():
    class Boom:
        def __float__(self):
            raise ZeroDivisionError("no float")

    coverage = items_map(buffering=True)
    record_get(coverage, 3, 1.0)
    with pytest.raises(TypeError, match=r"^argument 'operations': ") as error:
        coverage.check_thresholds(operations="80")
    assert isinstance(error.value.__cause__, TypeError)
    with pytest.raises(TypeError, match=r"^argument 'examples': "):
        coverage.check_thresholds(operations=1, examples=[1])
    with pytest.raises(ZeroDivisionError, match="no float"):
        coverage.check_thresholds(keywords=Boom())
    with pytest.raises(TypeError):
        coverage.check_thresholds(80)
    with pytest.raises(TypeError):
        coverage.check_thresholds(lines=80)
    # None of the refused calls recorded the pending interaction: drained unrecorded, it never counts.
    assert len(coverage.drain_interactions()) == 1
    assert coverage.statistic()["operations"]["seen"] == 0


def test_reading_calls_record_pending_interactions_first():
    for call in (lambda c: c.statistic()["operations"]["seen"],
                 lambda c: len(c.check_thresholds(operations=50)),
                 lambda c: len([g for g in c.coverage_gaps() if g["kind"] == "operation_unseen"]),
                 lambda c: len([k for k in c.uncovered_keywords() if k["state"] == "miss"])):
        coverage = items_map(buffering=True)
        before = call(coverage)
        record_get(coverage, 3, 1.0)
        assert call(coverage) != before


def test_a_conversion_that_reenters_the_map_is_refused():
    coverage = items_map()

    class Reentrant:
        def __float__(self):
            coverage.statistic()
            return 1.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        coverage.check_thresholds(operations=Reentrant())
    assert coverage.check_thresholds(operations=0) == []  # the borrow was released


def test_coverage_gaps_of_never_hit_operations():
    coverage = items_map()
    assert coverage.coverage_gaps() == [
        {"kind": "operation_unseen", "method": "DELETE", "path": "/items/{id}"},
        {"kind": "response_uncovered", "method": "DELETE", "path": "/items/{id}", "status_code": "204"},
        {"kind": "parameter_uncovered", "method": "DELETE", "path": "/items/{id}", "location": "path",
         "parameter": "id"},
        {"kind": "operation_unseen", "method": "GET", "path": "/items/{id}"},
        {"kind": "response_uncovered", "method": "GET", "path": "/items/{id}", "status_code": "200"},
        {"kind": "response_uncovered", "method": "GET", "path": "/items/{id}", "status_code": "default"},
        {"kind": "parameter_uncovered", "method": "GET", "path": "/items/{id}", "location": "path",
         "parameter": "id"},
    ]
    # Where the gap list stops at the unsent parameter, uncovered_keywords lists its keywords.
    get_keywords = [k for k in coverage.uncovered_keywords() if k["method"] == "GET"]
    assert get_keywords == [
        {"method": "GET", "path": "/items/{id}", "location": "path", "parameter": "id", "schema_path": "/maximum",
         "state": "miss", "satisfiability": "Normal"},
        {"method": "GET", "path": "/items/{id}", "location": "path", "parameter": "id", "schema_path": "/type",
         "state": "miss", "satisfiability": "Normal"},
    ]


def test_coverage_gaps_of_keywords():
    coverage = items_map()
    record_get(coverage, 3, 1.0)
    gaps = [g for g in coverage.coverage_gaps() if g["method"] == "GET"]
    assert gaps == [
        {"kind": "response_uncovered", "method": "GET", "path": "/items/{id}", "status_code": "default"},
        {"kind": "keyword_needs_invalid", "method": "GET", "path": "/items/{id}", "location": "path",
         "parameter": "id", "schema_path": "/maximum", "satisfiability": "Normal"},
        {"kind": "keyword_needs_invalid", "method": "GET", "path": "/items/{id}", "location": "path",
         "parameter": "id", "schema_path": "/type", "satisfiability": "Normal"},
    ]
    assert [k["state"] for k in coverage.uncovered_keywords() if k["method"] == "GET"] == [
        "needs_invalid", "needs_invalid"]
