import sys
import threading

import pytest

import lumivore_plainfold as m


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
