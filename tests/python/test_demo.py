"""The demo (examples/petstore) keeps working: its suite passes and the reports are written."""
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
                         cwd=ROOT / "examples" / "petstore", env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "API coverage" in run.stdout
    report = json.loads((tmp_path / "coverage.json").read_text())
    operations = report["operations"]
    assert len(operations) == 5
    assert sum(1 for op in operations if op["hits"] > 0) == 4
    assert (tmp_path / "coverage.md").read_text().startswith("<!-- lumivore-coverage-report -->")
    html = (tmp_path / "coverage.html").read_text()
    assert html.lstrip().lower().startswith("<!doctype html>") and "Pet store API coverage" in html
