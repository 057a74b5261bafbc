"""CoverageMap.from_dict / from_path: arguments, conversions, buffering and document errors."""
import collections
import datetime
import math
import os
import pathlib

import pytest

import lumivore_plainfold as m
from conftest import CORPUS, PETSTORE

MARKER = "$lumivore_number"


def test_signatures_and_docstrings():
    import inspect

    assert str(inspect.signature(m.CoverageMap.from_dict)) == "(schema, *, base_path=None, location=None, buffering=None)"
    assert m.CoverageMap.from_dict.__doc__.startswith("Create a coverage map from a parsed OpenAPI specification.")
    assert str(inspect.signature(m.CoverageMap.from_path)) == "(path, *, base_path=None, buffering=None)"
    assert m.CoverageMap.from_path.__doc__.startswith("Create a coverage map from an OpenAPI specification file.")
    assert m.CoverageMap.from_url.__doc__.startswith("Create a coverage map from an OpenAPI specification URL.")


@pytest.mark.parametrize("call, exception, message", [
    (lambda: m.CoverageMap.from_dict([]), TypeError, "argument 'schema': 'list' object is not an instance of 'dict'"),
    (lambda: m.CoverageMap.from_dict(collections.OrderedDict()), None, None),
    (lambda: m.CoverageMap.from_dict(collections.ChainMap({})), TypeError,
     "argument 'schema': 'ChainMap' object is not an instance of 'dict'"),
    (lambda: m.CoverageMap.from_dict({}, buffering=1), TypeError,
     "argument 'buffering': 'int' object is not an instance of 'bool'"),
    (lambda: m.CoverageMap.from_dict({}, base_path=b"/x"), TypeError,
     "argument 'base_path': 'bytes' object is not an instance of 'str'"),
    (lambda: m.CoverageMap.from_dict({}, location=3), TypeError,
     "argument 'location': 'int' object is not an instance of 'str'"),
    (lambda: m.CoverageMap.from_dict({1: "a"}), TypeError, 'dict keys must have type str, not int, at "/1"'),
    # A key says where it sits like a value does: a None key as a web framework may write one, and a
    # Mapping's key (copied through another path).
    (lambda: m.CoverageMap.from_dict({"paths": {"/a/b": {"get": {"responses": {"200": {}, None: {}}}}}}),
     TypeError, 'dict keys must have type str, not NoneType, at "/paths/~1a~1b/get/responses/None"'),
    (lambda: m.CoverageMap.from_dict({"x": [collections.UserDict({("a/b", 1): 0})]}), TypeError,
     'dict keys must have type str, not tuple, at "/x/0/(\'a~1b\', 1)"'),
    (lambda: m.CoverageMap.from_dict({"a": 2**128}), OverflowError, "Python int larger than 128 bits"),
    (lambda: m.CoverageMap.from_dict({"a": object()}), TypeError, 'unsupported type object at "/a"'),
    # The error says where the value sits, as a JSON Pointer: what a YAML loader makes of a date, say.
    (lambda: m.CoverageMap.from_dict({"paths": {"/pets": {"get": {"x-since": [0, datetime.date(2024, 5, 1)]}}}}),
     TypeError, 'unsupported type date at "/paths/~1pets/get/x-since/1"'),
    (lambda: m.CoverageMap.from_dict({"a~b": ("x", frozenset([object()]))}), TypeError,
     'unsupported type object at "/a~0b/1/0"'),
    (lambda: m.CoverageMap.from_dict({"a": {MARKER: "1.5.0"}}), ValueError, None),
    (lambda: m.CoverageMap.from_dict({}, base_path="\ud800"), UnicodeEncodeError, None),
    (lambda: m.CoverageMap.from_dict(), TypeError, None),
    (lambda: m.CoverageMap.from_dict({}, {}), TypeError, None),
    (lambda: m.CoverageMap.from_dict({}, basepath="/"), TypeError, None),
    # A keyword name beyond ASCII is told as its UTF-8, not as the str's own bytes.
    (lambda: m.CoverageMap.from_dict({}, bäse_path="/"), TypeError,
     "from_dict() got an unexpected keyword argument 'bäse_path'"),
    (lambda: m.CoverageMap.from_url(5), TypeError, "argument 'url': 'int' object is not an instance of 'str'"),
    (lambda: m.CoverageMap.from_path(42), ValueError, "path must be a string or pathlib.Path object"),
    (lambda: m.CoverageMap.from_path(b"openapi.json"), ValueError, "path must be a string or pathlib.Path object"),
])
def test_argument_errors(call, exception, message):
    if exception is None:
        call()
        return
    with pytest.raises(exception) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message
    if exception is TypeError and message and message.startswith("argument '"):
        assert isinstance(raised.value.__cause__, TypeError)


def test_bytes_refused_with_a_plain_exception():
    with pytest.raises(Exception) as raised:
        m.CoverageMap.from_dict({"a": b"x"})
    assert type(raised.value) is Exception


@pytest.mark.parametrize("value, kept", [
    ({MARKER: "5"}, {MARKER: "5"}),
    ({MARKER: "5", "a": 1}, {MARKER: "5"}),
    ({"a": 1, MARKER: "5"}, {"a": {MARKER: "1"}, MARKER: "5"}),  # not the first key: an object
])
def test_the_number_marker_counts_only_as_a_dicts_first_key(value, kept):
    assert m.CoverageMap.from_dict(dict(PETSTORE, x=value), buffering=True).get_schema()["x"] == kept


def test_conversion_round_trip_keeps_number_texts():
    document = dict(PETSTORE, extra={"set": {3}, "nan": math.nan, "big": 2**127 - 1, "neg": -(2**127),
                                     "ubig": 2**128 - 1, "float": 0.1, "tuple": (1, True, None),
                                     "text": {MARKER: "1.50"}, "deque": collections.deque([1])})
    first = m.CoverageMap.from_dict(document, base_path="/api", location="here", buffering=True)
    schema = first.get_schema()
    extra = schema["extra"]
    assert extra["set"] == [{MARKER: "3"}]
    assert extra["nan"] is None
    assert extra["big"] == {MARKER: str(2**127 - 1)}
    assert extra["ubig"] == {MARKER: str(2**128 - 1)}
    assert extra["float"] == {MARKER: "0.1"}
    assert extra["tuple"] == [{MARKER: "1"}, True, None]
    assert extra["text"] == {MARKER: "1.50"}
    assert extra["deque"] == [{MARKER: "1"}]
    assert list(schema) == sorted(schema)
    assert schema["paths"]["/pets/{id}"]["get"]["parameters"][0]["schema"]["maximum"] == {MARKER: "1.5"}
    second = m.CoverageMap.from_dict(schema, **first.get_options(), buffering=True)
    assert second.get_schema() == schema
    assert second.get_options() == {"base_path": "/api", "location": "here"}


def test_recursion_is_refused_cleanly():
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        m.CoverageMap.from_dict({"a": loop})
    deep = current = {}
    for _ in range(100_000):
        current["a"] = {}
        current = current["a"]
    with pytest.raises(RecursionError):
        m.CoverageMap.from_dict(deep)


@pytest.mark.parametrize("value, buffering", [("1", True), ("true", False), ("0", False), ("01", False),
                                              ("1 ", False), ("", False), (None, False)])
def test_buffering_follows_the_environment_when_undecided(monkeypatch, value, buffering):
    if value is None:
        monkeypatch.delenv("_LUMIVORE_XDIST", raising=False)
    else:
        monkeypatch.setenv("_LUMIVORE_XDIST", value)
    coverage = m.CoverageMap.from_dict(PETSTORE, base_path="/b", location="l")
    expected = {"base_path": "/b", "location": "l"} if buffering else {"base_path": None, "location": None}
    assert coverage.get_options() == expected
    assert (coverage.get_schema() is not None) == buffering
    # An explicit argument wins over the environment.
    assert m.CoverageMap.from_dict(PETSTORE, buffering=False).get_schema() is None


def test_from_path_reads_str_and_pathlib(tmp_path, monkeypatch):
    monkeypatch.delenv("_LUMIVORE_XDIST", raising=False)
    source = tmp_path / "openapi.json"
    source.write_text('{"openapi": "3.0.0", "paths": {}, "n": 1.50}')
    for path in (str(source), source, pathlib.PurePath(source) if False else source):
        coverage = m.CoverageMap.from_path(path, buffering=True)
        assert coverage.get_options() == {"base_path": None, "location": str(source)}
        assert coverage.get_schema()["n"] == {MARKER: "1.50"}

    class MyPath(type(source)):
        pass

    assert m.CoverageMap.from_path(MyPath(source), buffering=True).get_options()["location"] == str(source)
    with pytest.raises(ValueError, match="^path must be a string or pathlib.Path object$"):
        m.CoverageMap.from_path(pathlib.PurePosixPath(source))


def test_from_path_failures(tmp_path):
    with pytest.raises(FileNotFoundError):
        m.CoverageMap.from_path(str(tmp_path / "missing.json"))
    with pytest.raises(FileNotFoundError):
        m.CoverageMap.from_path(str(tmp_path / "no" / "dir.json"))
    with pytest.raises(ValueError, match="^Failed to parse schema: Failed to read file: "):
        m.CoverageMap.from_path(str(tmp_path))
    invalid = tmp_path / "latin1.json"
    invalid.write_bytes(b'{"a": "\xe9"}')
    with pytest.raises(ValueError) as raised:
        m.CoverageMap.from_path(str(invalid))
    assert str(raised.value) == "Failed to parse schema: Failed to read file: stream did not contain valid UTF-8"


def test_from_path_refuses_what_would_block_or_never_end(tmp_path):
    # A FIFO used to block the open forever, /dev/zero to read until memory ran out; both are refused
    # before a byte is read. A file over the 64 MiB cap is refused the same way (a sparse file here).
    fifo = tmp_path / "pipe.json"
    os.mkfifo(fifo)
    big = tmp_path / "big.json"
    with open(big, "wb") as out:
        out.truncate((64 << 20) + 1)
    for path, reason in ((str(fifo), "not a regular file"), ("/dev/zero", "not a regular file"),
                         (str(big), "file larger than 64 MiB")):
        with pytest.raises(ValueError) as raised:
            m.CoverageMap.from_path(path)
        assert str(raised.value) == f"Failed to parse schema: Failed to read file: {reason}: {path}"


def test_from_path_opens_file_names_that_are_not_utf8(tmp_path, monkeypatch):
    # os.fsdecode gives such a name as a str with surrogate escapes; it used to be refused as
    # "path must be a string or pathlib.Path object".
    monkeypatch.delenv("_LUMIVORE_XDIST", raising=False)
    raw = os.path.join(os.fsencode(tmp_path), b"caf\xe9.json")
    with open(raw, "wb") as out:
        out.write(b'{"openapi": "3.0.0", "paths": {"/p": {"get": {"responses": {}}}}}')
    name = os.fsdecode(raw)
    shown = str(tmp_path / "caf\ufffd.json")
    for path in (name, pathlib.Path(name)):
        coverage = m.CoverageMap.from_path(path, buffering=True)
        assert coverage.get_options()["location"] == shown
        assert coverage.statistic()["operations"]["total"] == 1
    with pytest.raises(FileNotFoundError, match=r"caf\ufffd\.yaml$"):
        m.CoverageMap.from_path(os.fsdecode(os.path.join(os.fsencode(tmp_path), b"caf\xe9.yaml")))
    with pytest.raises(ValueError, match="^path must be a string or pathlib.Path object$"):
        m.CoverageMap.from_path("\ud800.json")  # no file name at all


@pytest.mark.parametrize("name", ["bad.json", "bad.yaml", "bad.YAML", "bad"])
def test_unparsable_documents_name_both_readers_json_first(tmp_path, name):
    path = tmp_path / name
    path.write_text("{: [")
    with pytest.raises(ValueError) as raised:
        m.CoverageMap.from_path(str(path))
    lines = str(raised.value).split("\n")
    assert lines[0] == "Failed to parse schema: Parse error:"
    assert lines[1].startswith("  JSON: ")
    assert lines[2].startswith("  YAML: ")
    assert len(lines) == 3


def test_yaml_and_odd_documents(tmp_path):
    as_yaml = tmp_path / "openapi.yaml"
    as_yaml.write_text('{"openapi": "3.0.0", "paths": {}}')  # YAML reads JSON too
    m.CoverageMap.from_path(str(as_yaml))
    hello = tmp_path / "hello.txt"
    hello.write_text("hello")
    m.CoverageMap.from_path(str(hello))


def corpus_documents():
    return sorted(p for p in CORPUS.rglob("*") if p.suffix in (".json", ".yaml", ".yml"))


def test_every_corpus_document_loads_through_from_path():
    documents = corpus_documents()
    assert len(documents) >= 44
    for path in documents:
        m.CoverageMap.from_path(str(path))


NUL_NAMES = [
    ("from_path", lambda d, _: m.CoverageMap.from_path(str(d / "api.json\0.evil"))),
    ("from_path Path", lambda d, _: m.CoverageMap.from_path(pathlib.Path(str(d / "api.json\0")))),
    ("from_url", lambda d, _: m.CoverageMap.from_url("http://127.0.0.1:1/api.json\0.evil")),
    ("from_dict location", lambda d, _: m.CoverageMap.from_dict(PETSTORE, location=str(d / "a\0b.json"))),
    ("save_report", lambda d, c: c.save_report(output_file=str(d / "report.html\0.evil"))),
    ("save_report json", lambda d, c: c.save_report(output_file=str(d / "r.json\0"), format="json")),
    ("save_html_report", lambda d, c: c.save_html_report(output_file=str(d / "report.html\0.evil"))),
    ("save_json_report", lambda d, c: c.save_json_report(output_file=str(d / "report.json\0.evil"))),
    ("save_markdown_report", lambda d, c: c.save_markdown_report(output_file=str(d / "report.md\0.evil"))),
]


@pytest.mark.parametrize("call", [call for _, call in NUL_NAMES], ids=[name for name, _ in NUL_NAMES])
def test_an_embedded_nul_in_a_file_name_or_url_is_refused_as_open_does(tmp_path, call):
    (tmp_path / "api.json").write_text('{"openapi": "3.0.0", "paths": {}}')
    coverage = m.CoverageMap.from_dict(PETSTORE)
    with pytest.raises(ValueError) as expected:
        open(tmp_path / "x\0")
    with pytest.raises(ValueError) as refused:
        call(tmp_path, coverage)
    assert str(refused.value) == str(expected.value)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["api.json"]  # nothing written at the cut name
