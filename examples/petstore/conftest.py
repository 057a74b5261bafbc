"""Measures the pet store's test suite against its OpenAPI document and writes the reports.

The Flask test client of every test is tracked by the coverage map; when the session ends the map
writes coverage.html, coverage.json and coverage.md into $LUMIVORE_DEMO_OUT (default: the current
directory) and prints the terminal table.
"""
import os
import pathlib
import shutil

import pytest

import lumivore_plainfold
from app import create_app

HERE = pathlib.Path(__file__).resolve().parent
coverage = lumivore_plainfold.CoverageMap.from_path(HERE / "openapi.yaml")


@pytest.fixture
def client():
    return coverage.flask.track_client(create_app().test_client())


def pytest_terminal_summary(terminalreporter):
    out = pathlib.Path(os.environ.get("LUMIVORE_DEMO_OUT", "."))
    out.mkdir(parents=True, exist_ok=True)
    coverage.save_report(output_file=str(out / "coverage.html"), title="Pet store API coverage")
    coverage.save_report(output_file=str(out / "coverage.json"), format="json")
    coverage.save_markdown_report(output_file=str(out / "coverage.md"))
    width = shutil.get_terminal_size((100, 24)).columns
    terminalreporter.write_sep("=", "API coverage")
    # Colours only on a terminal (pytest's own rule: --color=yes/no overrides it), not in a log file.
    table = coverage.generate_text_report(width=width, colored=terminalreporter.hasmarkup, show_missing=["parameter"])
    terminalreporter.write_line(table)
    terminalreporter.write_line(f"reports written to {out.resolve()}")
