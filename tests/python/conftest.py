"""The tests import the module built by scripts/bootstrap (its build directory is on PYTHONPATH)."""
import pathlib

SHARED = pathlib.Path(__file__).resolve().parents[2].parent / "shared"
