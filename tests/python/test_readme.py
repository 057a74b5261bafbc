"""The README's usage snippets run as written: each one in a fresh interpreter, against the pet store
example (its document, its Flask app on a loopback server, and a Django project with the same paths),
with `coverage`, `base_url` and `app` defined as the README says."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import lumivore_plainfold

ROOT = pathlib.Path(__file__).resolve().parents[2]
PETSTORE = ROOT / "examples" / "petstore"

PRELUDE = '''
import sys, threading, wsgiref.simple_server
sys.path.insert(0, {petstore!r})
from app import create_app

class Quiet(wsgiref.simple_server.WSGIRequestHandler):
    def log_message(self, *args):
        pass

app = create_app()
_server = wsgiref.simple_server.make_server("127.0.0.1", 0, create_app(), handler_class=Quiet)
threading.Thread(target=_server.serve_forever, daemon=True).start()
base_url = f"http://127.0.0.1:{{_server.server_port}}"

import django
from django.conf import settings
from django.http import JsonResponse
from django.urls import path

def _pets(request):
    return JsonResponse([], safe=False) if request.method == "GET" else JsonResponse({{"id": 3}}, status=201)

urlpatterns = [path("api/v1/pets", _pets), path("api/v1/pets/<int:pet_id>", lambda request, pet_id: JsonResponse({{}}))]
settings.configure(ROOT_URLCONF="__main__", ALLOWED_HOSTS=["testserver"], SECRET_KEY="readme", MIDDLEWARE=[])
django.setup()

import lumivore_plainfold
coverage = lumivore_plainfold.CoverageMap.from_path("openapi.yaml")
'''

POSTLUDE = '''
import json as _json, os as _os
_session = type("Session", (), {"exitstatus": 0})()
if "pytest_sessionfinish" in globals():
    pytest_sessionfinish(_session, 0)
print(_json.dumps({"seen": coverage.statistic()["operations"]["seen"], "files": sorted(_os.listdir(".")),
                   "exitstatus": _session.exitstatus}))
'''


def snippets():
    """The python blocks of the README's usage section, named by the heading above them."""
    text = (ROOT / "README.md").read_text()
    usage = text[text.index("## Usage"):text.index("\n## ", text.index("## Usage") + 1)]
    found = {}
    heading = "start"
    for block in re.finditer(r"^(#+ [^\n]*)$|^```python\n(.*?)^```$", usage, re.M | re.S):
        if block.group(1):
            heading = block.group(1).lstrip("# ")
        else:
            found[f"{heading} {len(found)}"] = block.group(2)
    return found


SNIPPETS = snippets()


def test_every_client_has_a_snippet():
    headings = " ".join(SNIPPETS)
    for client in ("requests", "httpx", "Django", "Flask", "record", "fixture", "Reports", "Thresholds"):
        assert client in headings


@pytest.mark.parametrize("name", SNIPPETS)
def test_snippet_runs(name, tmp_path):
    shutil.copy(PETSTORE / "openapi.yaml", tmp_path / "openapi.yaml")
    script = PRELUDE.format(petstore=str(PETSTORE)) + SNIPPETS[name] + POSTLUDE
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(lumivore_plainfold.__file__).parent))
    run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=240)
    assert run.returncode == 0, run.stderr
    outcome = json.loads(run.stdout.strip().splitlines()[-1])
    if name.startswith(("requests", "httpx", "Django", "Flask", "Anything else")):
        assert outcome["seen"] >= 1  # the snippet's traffic reached the map
    if name.startswith("Reports"):
        assert {"coverage.html", "coverage.json", "coverage.md"} <= set(outcome["files"])
    if name.startswith("Thresholds"):
        assert outcome["exitstatus"] == 1  # nothing was covered: the gate fails the session
