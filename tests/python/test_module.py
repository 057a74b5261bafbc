import sys
import threading

import pytest

import lumivore_plainfold as m
from conftest import assert_documented, public_members


def test_exports_only_coverage_map():
    assert m.__all__ == ["CoverageMap"]
    public = [name for name in dir(m) if not name.startswith("_")]
    assert public == ["CoverageMap"]


def test_runs_without_the_gil():
    assert sys._is_gil_enabled() is False


def test_class_is_builtin_final_and_not_constructible():
    cls = m.CoverageMap
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == "CoverageMap"
    assert cls.__doc__.startswith("Tracks API test coverage against an `OpenAPI` specification.")
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert not hasattr(cls, "__dict__") or "__dict__" not in cls.__dict__


def test_concurrent_first_imports_see_one_class():
    # The class object is made once per process whatever thread asks first.
    seen = []
    barrier = threading.Barrier(8)

    def worker():
        barrier.wait()
        seen.append(m.CoverageMap)

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(cls is m.CoverageMap for cls in seen)


def test_every_public_member_of_coverage_map_is_documented():
    import inspect

    members = public_members(m.CoverageMap)
    assert {"from_path", "record", "generate_text_report", "requests", "flask"} <= members.keys()
    for name, member in members.items():
        assert_documented("CoverageMap", name, member)
        if name not in ("requests", "httpx", "django", "flask"):
            inspect.signature(getattr(m.CoverageMap, name))  # the signature line still parses
    assert_documented("CoverageMap", "CoverageMap", m.CoverageMap)


def test_help_shows_arguments_defaults_and_errors():
    import inspect
    import pydoc

    def help_text(function):
        return pydoc.render_doc(function, renderer=pydoc.plaintext)

    from_path = help_text(m.CoverageMap.from_path)
    assert "from_path(path, *, base_path=None, buffering=None)" in from_path
    assert "path: Path of the file, a str or a pathlib.Path." in from_path
    assert "FileNotFoundError: The file does not exist." in from_path

    text_report = help_text(m.CoverageMap.generate_text_report)
    width = inspect.signature(m.CoverageMap.generate_text_report).parameters["width"]
    assert width.kind is inspect.Parameter.KEYWORD_ONLY and width.default is inspect.Parameter.empty
    assert "width: The terminal width in columns to fit the table to (required," in text_report
    assert "colored: Colour the percentages with ANSI escapes (default True)." in text_report
    assert 'ValueError: show_missing holds an item other than "parameter".' in text_report
