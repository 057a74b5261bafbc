"""API coverage of a suite run by pytest-xdist (`pytest -n 4`), or serially (`pytest`).

Every worker process measures its own tests in a buffering map and, when its session ends, hands the
map's state to the controller as plain data (execnet carries dicts, lists, str, bytes and numbers):
the document and options the map was built from, the buffered exchanges and the operation errors.
The controller builds an equivalent map from the first worker's document and options and records
every entry again through the ordinary calls: `record` for an exchange recorded by its URL,
`record_verdanto_interactions` for one recorded against a named operation, `record_error` for an
error. The module has no replay call of its own; this file is that hand-over.

Without xdist the same map records directly. Either way the session ends by writing coverage.json
into $LUMIVORE_XDIST_OUT (default: the current directory) and printing the terminal table.

The application and its document are the pet store demo's (../petstore).
"""
import os
import pathlib
import shutil
import sys
from types import SimpleNamespace

import pytest

import lumivore_plainfold

PETSTORE = pathlib.Path(__file__).resolve().parent.parent / "petstore"
sys.path.insert(0, str(PETSTORE))
from app import create_app  # noqa: E402 (the pet store's application)

DOCUMENT = PETSTORE / "openapi.yaml"


def pytest_configure(config):
    worker = hasattr(config, "workerinput")
    controller = not worker and getattr(config.option, "numprocesses", None) not in (None, 0)
    if controller:
        config.lumivore = None  # built from the first worker's hand-over (pytest_testnodedown)
    else:
        # A worker keeps its traffic for the controller; a serial run records at once.
        config.lumivore = lumivore_plainfold.CoverageMap.from_path(DOCUMENT, buffering=worker)


@pytest.fixture
def client(request):
    return request.config.lumivore.flask.track_client(create_app().test_client())


# ---- worker side: hand the map's state over as plain data

def pytest_sessionfinish(session):
    config = session.config
    if hasattr(config, "workerinput"):
        coverage = config.lumivore
        config.workeroutput["lumivore"] = {
            "schema": coverage.get_schema(),
            "options": coverage.get_options(),
            "interactions": coverage.drain_interactions(),
            "errors": coverage.drain_errors(),
        }


# ---- controller side: rebuild the map and record every entry again

@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    handed = node.workeroutput.get("lumivore")
    if handed is None:
        return
    config = node.config
    if config.lumivore is None:
        options = handed["options"]
        config.lumivore = lumivore_plainfold.CoverageMap.from_dict(
            handed["schema"], base_path=options["base_path"], location=options["location"], buffering=False)
    replay(config.lumivore, handed)


def replay(coverage, handed):
    for entry in handed["interactions"]:
        request = SimpleNamespace(method=entry["method"], url=entry["url"], headers=entry["headers"],
                                  body=entry["body"])
        response = None
        if entry["status_code"] is not None:
            response = SimpleNamespace(status_code=entry["status_code"], elapsed=entry["elapsed"],
                                       body=entry["response_body"], headers=entry["response_headers"])
        if entry["path"] is None:
            coverage.record(request, response, timestamp=entry["timestamp"])
        else:
            item = SimpleNamespace(request=request, response=response, timestamp=entry["timestamp"])
            coverage.record_verdanto_interactions(entry["method"], entry["path"], [item])
    for error in handed["errors"]:
        coverage.record_error(error["method"], error["path"], error["message"])


# ---- the report, once, where the whole run is known

def pytest_terminal_summary(terminalreporter, config):
    if hasattr(config, "workerinput") or config.lumivore is None:
        return
    coverage = config.lumivore
    out = pathlib.Path(os.environ.get("LUMIVORE_XDIST_OUT", "."))
    out.mkdir(parents=True, exist_ok=True)
    coverage.save_json_report(output_file=str(out / "coverage.json"))
    width = shutil.get_terminal_size((100, 24)).columns
    terminalreporter.write_sep("=", "API coverage")
    terminalreporter.write_line(coverage.generate_text_report(width=width, colored=terminalreporter.hasmarkup))
