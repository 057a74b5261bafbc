"""`pip install .` with pip's defaults, into a fresh free-threaded venv, gives an importable module.

A full build of the module (about two minutes on 2 cores): the test command runs this file as its own
step (LUMIVORE_TEST_PACKAGING=1), alone and outside the per-test limit of the other tests. pip builds in
a fresh isolated environment each time, so no build directory carries over; ccache, when the machine has
it, makes a second run cheap.
"""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.skipif(os.environ.get("LUMIVORE_TEST_PACKAGING") != "1", reason="set LUMIVORE_TEST_PACKAGING=1")
def test_pip_install_builds_an_importable_module(tmp_path):
    base = pathlib.Path(sys._base_executable)
    venv = tmp_path / "venv"
    subprocess.run([str(base), "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(len(os.sched_getaffinity(0))))
    env.pop("PYTHONPATH", None)
    # Through the environment, so that the install command stays the one users type.
    if shutil.which("ccache"):
        env.setdefault("CMAKE_CXX_COMPILER_LAUNCHER", "ccache")
    subprocess.run([str(python), "-m", "pip", "install", str(ROOT)], check=True, env=env, cwd=tmp_path)
    out = subprocess.run(
        [str(python), "-c", "import sys, lumivore_plainfold as m; print(m.__all__, sys._is_gil_enabled(), m.__file__)"],
        check=True, env=env, cwd=tmp_path, capture_output=True, text=True).stdout
    assert out.startswith("['CoverageMap'] False ")
    assert str(venv) in out
