"""The examples keep working: the demo's suite (examples/petstore) passes and writes its reports, and
the pytest-xdist example (examples/xdist) measures under `-n 2` exactly what it measures serially."""
import json
import os
import pathlib
import subprocess
import sys

import lumivore_plainfold

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_demo_measures_the_pet_store_and_writes_reports(tmp_path):
    env = dict(os.environ, LUMIVORE_DEMO_OUT=str(tmp_path),
               PYTHONPATH=str(pathlib.Path(lumivore_plainfold.__file__).parent))
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "no:xdist"],
                         cwd=ROOT / "examples" / "petstore", env=env, capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "API coverage" in run.stdout
    # Not a terminal: no colours. The suite sends rejected input too, so the table shows a covered,
    # a partly covered and a missed row.
    assert "\x1b[" not in run.stdout
    rows = {line.rsplit(None, 4)[0]: line.split()[-3:] for line in run.stdout.splitlines()
            if line.startswith(("GET ", "POST ", "DELETE "))}
    assert rows["GET /api/v1/pets/{petId}"] == ["0", "0", "100.00%"]
    assert rows["POST /api/v1/pets"] == ["0", "1", "0.00%"]
    assert rows["GET /api/v1/species"] == ["1", "0", "0.00%"]
    report = json.loads((tmp_path / "coverage.json").read_text())
    operations = report["operations"]
    assert len(operations) == 5
    assert sum(1 for op in operations if op["hits"] > 0) == 4
    assert (tmp_path / "coverage.md").read_text().startswith("<!-- lumivore-coverage-report -->")
    html = (tmp_path / "coverage.html").read_text()
    assert html.lstrip().lower().startswith("<!doctype html>") and "Pet store API coverage" in html


def without_times(value):
    """The report with what depends on the clock left out: generation time and average elapsed times."""
    if isinstance(value, dict):
        return {k: without_times(v) for k, v in value.items() if k not in ("generated_at", "avg_elapsed_ms")}
    if isinstance(value, list):
        return [without_times(v) for v in value]
    return value


def run_xdist_example(tmp_path, *mode):
    env = dict(os.environ, LUMIVORE_XDIST_OUT=str(tmp_path),
               PYTHONPATH=str(pathlib.Path(lumivore_plainfold.__file__).parent))
    env.pop("PYTEST_XDIST_WORKER", None)
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *mode],
                         cwd=ROOT / "examples" / "xdist", env=env, capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "API coverage" in run.stdout
    return without_times(json.loads((tmp_path / "coverage.json").read_text()))


def test_xdist_example_matches_the_serial_run(tmp_path):
    serial = run_xdist_example(tmp_path / "serial", "-p", "no:xdist")
    spread = run_xdist_example(tmp_path / "spread", "-n", "2")
    assert spread == serial
    assert serial["summary"]["operations"] == {"covered": 4, "total": 5, "percent": 80.0}
    delete = next(op for op in serial["operations"] if op["method"] == "DELETE")
    assert delete["errors"] == ["deleting twice answers 500"]
