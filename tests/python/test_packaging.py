"""`pip install .` into a fresh free-threaded venv gives an importable module (slow: a full build)."""
import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.skipif(os.environ.get("LUMIVORE_TEST_PACKAGING") != "1", reason="set LUMIVORE_TEST_PACKAGING=1")
def test_pip_install_builds_an_importable_module(tmp_path):
    base = pathlib.Path(sys._base_executable)
    venv = tmp_path / "venv"
    subprocess.run([str(base), "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(os.cpu_count() or 2))
    env.pop("PYTHONPATH", None)
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--prefer-binary", str(ROOT)],
                   check=True, env=env, cwd=tmp_path)
    out = subprocess.run(
        [str(python), "-c", "import sys, lumivore_plainfold as m; print(m.__all__, sys._is_gil_enabled(), m.__file__)"],
        check=True, env=env, cwd=tmp_path, capture_output=True, text=True).stdout
    assert out.startswith("['CoverageMap'] False ")
    assert str(venv) in out
