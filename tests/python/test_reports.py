"""Report values and report files: build_json_report, operation_report(s), the JSON, Markdown and text
report methods, and the writing of report files."""
import collections.abc
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

import lumivore_plainfold as m
from recording_objects import generic_request, generic_response

ITEMS = {
    "openapi": "3.0.0",
    "info": {"title": "Items", "version": "1"},
    "paths": {
        "/items/{id}": {
            "get": {
                "operationId": "getItem",
                "parameters": [{"name": "id", "in": "path", "required": True,
                                "schema": {"type": "integer", "maximum": 10}}],
                "responses": {"200": {"description": "ok",
                                      "content": {"application/json": {"schema": {"type": "object",
                                                                                  "required": ["a"]}}}}},
            },
        },
        "/plain": {"delete": {"responses": {}}},
    },
}

GENERATED_AT = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?Z$")


def items_map(**kwargs):
    return m.CoverageMap.from_dict(ITEMS, **kwargs)


def record_get(coverage, item_id, body=b'{"a": 1}', elapsed=0.25, status=200, timestamp=1.0):
    coverage.record(generic_request(url=f"http://api.test/items/{item_id}"),
                    generic_response(body=body, elapsed=elapsed, status_code=status), timestamp)


def test_signatures_and_docstrings():
    cls = m.CoverageMap
    assert cls.build_json_report.__doc__.startswith("Returns the full coverage report as a Python dict.\n\n")
    assert cls.operation_report.__text_signature__ == "($self, method, path)"
    assert cls.operation_report.__doc__.startswith(
        "Returns the report for a single operation as a Python dict, or None if not found.\n\n")
    assert cls.operation_reports.__doc__.startswith(
        "Returns per-operation report data for all operations as a Python list.\n\n")
    assert cls.generate_json_report.__text_signature__ == "($self)"
    assert cls.generate_json_report.__doc__.startswith("Generate the JSON coverage report.")
    assert cls.save_json_report.__text_signature__ == "($self, *, output_file=None)"
    assert cls.generate_text_report.__text_signature__ == (
        "($self, *, width, colored=True, skip_covered=False, skip_empty=False, show_missing=None)")
    assert cls.save_markdown_report.__text_signature__ == (
        "($self, *, output_file=None, report_url=None, weak_threshold=None, is_pull_request=False, "
        "sub_text=None, columns=None)")
    assert cls.generate_markdown_report.__doc__.startswith("Generate a Markdown coverage report.\n\nArgs:\n")
    assert cls.generate_markdown_report.__doc__.endswith("Returns: Markdown report content as a string")


def test_build_json_report_header_and_summary():
    coverage = items_map(location="/srv/items.json")
    report = coverage.build_json_report()
    assert list(report) == ["$schema", "version", "lumivore_version", "schema_location", "generated_at",
                            "summary", "operations"]
    assert report["$schema"].startswith("https://")
    assert report["$schema"].endswith("/schemas/coverage-report.v1.json")
    assert report["version"] == "1.0"
    assert report["lumivore_version"] == "0.23.4"
    assert report["schema_location"] == "/srv/items.json"
    assert GENERATED_AT.match(report["generated_at"])
    assert report["summary"]["operations"] == {"covered": 0, "total": 2, "percent": 0.0}
    assert report["summary"]["examples"] == {"covered": 0, "total": 0, "percent": None}
    assert "schema_location" not in items_map().build_json_report()
    # Reports are shared: credentials in a URL location are not shown.
    secret = items_map(location="http://alice:s3cret@host/doc.json")
    assert secret.build_json_report()["schema_location"] == "http://host/doc.json"
    assert '"schema_location":"http://host/doc.json"' in secret.generate_json_report()


def test_operation_values_leave_out_absent_members():
    coverage = items_map()
    assert coverage.operation_report("DELETE", "/plain") == {
        "method": "DELETE",
        "path": "/plain",
        "hits": 0,
        "coverage": {
            "parameters": {"covered": 0, "partial": 0, "total": 0, "percent": None},
            "keywords": {"covered": 0, "partial": 0, "total": 0, "percent": None},
            "examples": {"covered": 0, "total": 0, "percent": None},
            "responses": {"covered": 0, "total": 0, "percent": None},
            "response_keywords": {"reached": 0, "violated": 0, "total": 0, "percent": None},
        },
        "errors": [],
    }


def test_operation_values_after_recording():
    coverage = items_map()
    record_get(coverage, 3, elapsed=0.0123456)
    record_get(coverage, 4, status=404, elapsed=0.5)
    for message in ("b", "a", "B"):
        coverage.record_error("get", "/items/{id}", message)
    report = coverage.operation_report("GET", "/items/{id}")
    assert list(report) == ["method", "path", "operation_id", "hits", "coverage", "parameters", "responses",
                            "unexpected_responses", "errors"]
    assert report["operation_id"] == "getItem"
    assert report["hits"] == 2
    assert report["errors"] == ["B", "a", "b"]
    assert report["parameters"] == [{
        "location": "path", "name": "id", "hits": 2,
        "coverage": {"covered": 0, "partial": 2, "total": 2, "percent": 0.0},
        "keywords": [{"schema_path": "/maximum", "state": "partial", "valid": 2, "invalid": 0},
                     {"schema_path": "/type", "state": "partial", "valid": 2, "invalid": 0}],
    }]
    ok = report["responses"][0]
    assert list(ok) == ["status", "hits", "avg_elapsed_ms", "bodies"]
    # The exact 32-bit value widened: 12.3456 in the JSON text.
    assert ok["avg_elapsed_ms"] == 12.345600128173828
    assert ok["bodies"] == [{"media_type": "application/json", "hits": 1,
                             "coverage": {"reached": 2, "violated": 0, "total": 2, "percent": 100.0}}]
    assert report["unexpected_responses"] == [{"status": "404", "hits": 1, "avg_elapsed_ms": 500.0}]

    text = json.loads(coverage.generate_json_report())
    get = text["operations"][0]
    assert get["responses"][0]["avg_elapsed_ms"] == 12.3456
    assert "12.3456," in coverage.generate_json_report()
    get["responses"][0]["avg_elapsed_ms"] = ok["avg_elapsed_ms"]
    assert get == report | {"method": "GET"}


def test_json_text_matches_the_dict():
    coverage = items_map(location='C:\\"q".json')
    record_get(coverage, 30, body=b"{}", elapsed=0.5)
    text = coverage.generate_json_report()
    assert "\n" not in text and ": " not in text
    assert '"schema_location":"C:\\\\\\"q\\".json"' in text
    loaded = json.loads(text)
    values = coverage.build_json_report()
    del loaded["generated_at"], values["generated_at"]
    assert loaded == values


def test_operation_report_lookup():
    coverage = m.CoverageMap.from_dict(ITEMS, base_path="/api")
    assert coverage.operation_report("get", "/api/items/{id}")["method"] == "get"
    assert coverage.operation_report(method="GeT", path="/api/items/{id}")["method"] == "GeT"
    assert coverage.operation_report("FOO", "/api/items/{id}") is None
    assert coverage.operation_report("get", "/items/{id}") is None  # without the base path
    assert coverage.operation_report("post", "/api/items/{id}") is None  # not declared
    assert coverage.operation_report("get", "/api/items/{id}/") is None
    with pytest.raises(TypeError, match="^argument 'method': "):
        coverage.operation_report(b"get", "/api/items/{id}")
    with pytest.raises(TypeError, match="^argument 'path': "):
        coverage.operation_report("get", None)
    with pytest.raises(TypeError):
        coverage.operation_report("get")
    assert [(r["method"], r["path"]) for r in coverage.operation_reports()] == [
        ("GET", "/api/items/{id}"), ("DELETE", "/api/plain")]


def test_report_values_record_pending_interactions():
    coverage = items_map(buffering=True)
    record_get(coverage, 3)
    assert coverage.operation_reports()[0]["hits"] == 1
    record_get(coverage, 3)
    assert coverage.operation_report("GET", "/items/{id}")["hits"] == 2
    record_get(coverage, 3)
    assert coverage.build_json_report()["operations"][0]["hits"] == 3
    record_get(coverage, 3)
    assert json.loads(coverage.generate_json_report())["operations"][0]["hits"] == 4


def test_save_json_report_default_and_given_file(tmp_path, monkeypatch):
    coverage = items_map()
    monkeypatch.chdir(tmp_path)
    assert coverage.save_json_report() is None
    saved = json.loads((tmp_path / "coverage.json").read_text())
    assert saved["version"] == "1.0"
    target = tmp_path / "out.txt"
    target.write_text("x" * 100000)  # truncated, not appended to
    coverage.save_json_report(output_file=str(target))
    assert json.loads(target.read_text())["operations"][1]["path"] == "/plain"
    with pytest.raises(TypeError, match="^argument 'output_file': "):
        coverage.save_json_report(output_file=tmp_path / "p.json")
    with pytest.raises(TypeError):
        coverage.save_json_report("coverage.json")


def test_report_file_errors(tmp_path):
    coverage = items_map()
    missing = tmp_path / "no" / "such" / "dir" / "r.json"
    with pytest.raises(OSError, match=f"^Failed to create file {re.escape(str(missing))}: .+"):
        coverage.save_json_report(output_file=str(missing))
    assert not (tmp_path / "no").exists()
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    # A short report waits in the write buffer and fails when flushed; a long one fails at once.
    with pytest.raises(OSError, match="^Failed to flush data to file /dev/full: "):
        coverage.save_json_report(output_file="/dev/full")
    many = {"openapi": "3.0.0", "paths": {f"/p{i}": {"get": {"responses": {}}} for i in range(100)}}
    big = m.CoverageMap.from_dict(many)
    assert len(big.generate_json_report().encode()) >= 8192
    with pytest.raises(OSError, match="^Failed to write to file /dev/full: "):
        big.save_json_report(output_file="/dev/full")
    # The map stays usable after a failure.
    assert big.statistic()["operations"]["total"] == 100


FULL_DISK_SAVE = textwrap.dedent("""
    import resource, sys
    import lumivore_plainfold as m
    # A full disk, as a file size limit (the interpreter ignores SIGXFSZ, so writes fail with EFBIG).
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    paths = {f"/p{i}": {"get": {"responses": {}}} for i in range(int(sys.argv[2]))}
    try:
        m.CoverageMap.from_dict({"openapi": "3.0.0", "paths": paths}).save_json_report(output_file=sys.argv[1])
    except OSError as error:
        print(error)
""")


@pytest.mark.parametrize("operations, message", [(100, "Failed to write to file"), (10, "Failed to flush data to file")])
def test_a_failed_save_leaves_the_previous_report(tmp_path, operations, message):
    target = tmp_path / "coverage.json"
    target.write_text("previous report")
    done = subprocess.run([sys.executable, "-c", FULL_DISK_SAVE, str(target), str(operations)],
                          capture_output=True, text=True, check=True)
    assert done.stdout.startswith(f"{message} {target}: File too large"), done.stdout + done.stderr
    assert target.read_text() == "previous report"
    assert os.listdir(tmp_path) == ["coverage.json"]  # no temporary file left beside it


LOCKED_SAVE = textwrap.dedent("""
    import fcntl, gc, os, signal, sys, threading, time
    import lumivore_plainfold as m
    target, temp = sys.argv[1], sys.argv[2]
    coverage = m.CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/a": {"get": {"responses": {}}}}})

    def hold():  # another process's lock on the temporary file, as flock sees it
        holder = open(temp, "w")
        fcntl.flock(holder, fcntl.LOCK_EX)
        return holder

    # A save waiting for the lock lets the rest of the process run: a collection stops every thread.
    holder = hold()
    saver = threading.Thread(target=coverage.save_json_report, kwargs={"output_file": target})
    saver.start()
    time.sleep(0.3)
    gc.collect()
    holder.close()
    saver.join()
    print(open(target).read().startswith("{"))
    # Ctrl-C ends the wait.
    holder = hold()
    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    try:
        coverage.save_json_report(output_file=target)
    except KeyboardInterrupt:
        print("interrupted")
    holder.close()
    # A FIFO under the name is refused, not opened (an open would wait for a writer).
    os.unlink(temp)
    os.mkfifo(temp)
    try:
        coverage.save_json_report(output_file=target)
    except OSError as error:
        print(error)
""")


def test_a_save_waiting_for_a_lock_holds_nothing_up(tmp_path):
    target, temp = tmp_path / "r.json", tmp_path / ".r.json.lumivore-tmp"
    target.write_text("previous report")
    done = subprocess.run([sys.executable, "-c", LOCKED_SAVE, str(target), str(temp)],
                          capture_output=True, text=True, timeout=120)  # hang guard
    assert done.stdout.splitlines() == [
        "True", "interrupted",
        f"Failed to create file {target}: the name of its temporary file, {temp}, is taken by something other "
        "than a regular file"], done.stdout + done.stderr


def test_markdown_report_arguments(tmp_path, monkeypatch):
    coverage = items_map()
    default = coverage.generate_markdown_report()
    assert default.startswith("<!-- lumivore-coverage-report -->")
    assert coverage.generate_markdown_report(weak_threshold=1) == default
    assert coverage.generate_markdown_report(columns=["Parameters", "KEYWORDS", "keywords"]) == \
        coverage.generate_markdown_report(columns=("parameters", "keywords"))
    with pytest.raises(ValueError, match=r"^columns must not be empty\. Valid columns: "
                                         r"parameters, keywords, responses, examples$"):
        coverage.generate_markdown_report(columns=[])
    with pytest.raises(ValueError, match=r"^unknown column: params\. Valid columns: "
                                         r"parameters, keywords, responses, examples$"):
        coverage.generate_markdown_report(columns=["parameters", "params"])
    with pytest.raises(TypeError, match="^argument 'columns': "):
        coverage.generate_markdown_report(columns="parameters")
    with pytest.raises(TypeError, match="^argument 'columns': "):
        coverage.generate_markdown_report(columns=["parameters", 1])

    class Endless(collections.abc.Sequence):  # a length past what any container can hold
        __len__ = lambda self: sys.maxsize  # noqa: E731
        __getitem__ = lambda self, i: "parameters"  # noqa: E731

    with pytest.raises(MemoryError):
        coverage.generate_markdown_report(columns=Endless())
    with pytest.raises(TypeError, match="^argument 'weak_threshold': "):
        coverage.generate_markdown_report(weak_threshold="1")
    with pytest.raises(TypeError, match="^argument 'is_pull_request': "):
        coverage.generate_markdown_report(is_pull_request=1)
    with pytest.raises(TypeError, match="^argument 'report_url': "):
        coverage.generate_markdown_report(report_url=1)
    assert "https://ci.test/r" in coverage.generate_markdown_report(report_url="https://ci.test/r")
    monkeypatch.chdir(tmp_path)
    coverage.save_markdown_report(sub_text="closing note")
    assert "closing note" in (tmp_path / "coverage.md").read_text()
    coverage.save_markdown_report(output_file="x.html", columns=["examples"])
    assert (tmp_path / "x.html").read_text() == coverage.generate_markdown_report(columns=["examples"])


def test_markdown_argument_errors_leave_pending_interactions_unrecorded():
    coverage = items_map(buffering=True)
    record_get(coverage, 3)
    with pytest.raises(ValueError):
        coverage.generate_markdown_report(columns=["nope"])
    with pytest.raises(ValueError):
        coverage.generate_text_report(width=80, show_missing=["parameters"])
    assert len(coverage.drain_interactions()) == 1
    assert coverage.statistic()["operations"]["seen"] == 0


def test_text_report_arguments():
    coverage = items_map()
    plain = coverage.generate_text_report(width=80, colored=False)
    assert "Operation" in plain and "\x1b[" not in plain
    assert coverage.generate_text_report(width=80, colored=False, show_missing=[]) == plain
    listed = coverage.generate_text_report(width=80, colored=False, show_missing=["PARAMETER"])
    assert listed != plain and listed.startswith(plain)
    with pytest.raises(ValueError, match=r"^Invalid report item: parameters\. Possible values: parameter$"):
        coverage.generate_text_report(width=80, show_missing=["parameters"])
    with pytest.raises(TypeError, match="^argument 'show_missing': "):
        coverage.generate_text_report(width=80, show_missing="parameter")
    with pytest.raises(OverflowError):
        coverage.generate_text_report(width=-1)
    with pytest.raises(OverflowError):
        coverage.generate_text_report(width=2**64)
    with pytest.raises(TypeError, match="^argument 'width': "):
        coverage.generate_text_report(width=2.5)
    with pytest.raises(TypeError):
        coverage.generate_text_report()
    with pytest.raises(TypeError, match="^argument 'colored': "):
        coverage.generate_text_report(width=80, colored=None)
    assert coverage.generate_text_report(width=True, colored=False) == coverage.generate_text_report(
        width=1, colored=False)


def test_generate_report_formats():
    coverage = items_map()
    assert m.CoverageMap.generate_report.__text_signature__ == '($self, *, format="html", title=None)'
    assert m.CoverageMap.save_report.__doc__.startswith("Save a coverage report to a file.\n\nArgs:\n")
    html = coverage.generate_report()
    assert "<title>Lumivore Report</title>" in html
    assert coverage.generate_report(format="html", title=None) == coverage.generate_html_report()
    assert "<title></title>" in coverage.generate_report(title="")
    assert "<title>Mine</title>" in coverage.generate_html_report(title="Mine")
    assert coverage.generate_report(format="markdown", title="ignored") == coverage.generate_markdown_report()
    assert json.loads(coverage.generate_report(format="json"))["version"] == "1.0"
    with pytest.raises(TypeError, match="^argument 'format': "):
        coverage.generate_report(format=None)
    with pytest.raises(TypeError, match="^argument 'title': "):
        coverage.generate_report(title=b"x")


def test_unknown_format_is_refused_after_recording(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    coverage = items_map(buffering=True)
    record_get(coverage, 3)
    with pytest.raises(ValueError, match=r"^Invalid format: 'HTML'\. Supported formats: html, json, markdown$"):
        coverage.save_report(format="HTML")
    assert list(tmp_path.iterdir()) == []
    coverage.drain_interactions()
    assert coverage.statistic()["operations"]["seen"] == 1  # recorded before the refusal
    with pytest.raises(ValueError, match=r"^Invalid format: 'xml'\. "):
        coverage.generate_report(format="xml")


def test_save_report_files(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    coverage = items_map()
    coverage.save_report(format="json")
    assert json.loads((tmp_path / "coverage.json").read_text())["version"] == "1.0"
    coverage.save_report(format="markdown")
    assert (tmp_path / "coverage.md").read_text().startswith("<!-- lumivore-coverage-report -->")
    coverage.save_report()
    assert "<title>Lumivore Report</title>" in (tmp_path / "coverage.html").read_text()
    coverage.save_report(output_file="out.txt", format="html", title="T")
    assert "<title>T</title>" in (tmp_path / "out.txt").read_text()
    coverage.save_html_report(output_file="page.json")
    assert (tmp_path / "page.json").read_text().lstrip().lower().startswith("<!doctype html")
    os.remove(tmp_path / "coverage.html")
    coverage.save_html_report()
    assert (tmp_path / "coverage.html").exists()
