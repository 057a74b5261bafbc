"""scripts/check_layers on small trees: what it lets through and each kind of fault it reports."""
import pathlib
import subprocess
import sys

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers"


def run(tmp_path, files):
    for name, text in files.items():
        path = tmp_path / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    result = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path)], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines()


def test_downward_and_own_layer_includes_pass(tmp_path):
    code, out = run(tmp_path, {
        "core/a.h": "#include <string>\n",
        "http/b.cpp": '#include "http/b.h"\n#include "url/c.h"\n#include "core/a.h"\n',
        "openapi/record/d.cpp": '#include "openapi/routing/e.h"\n#include "kwtally/f.h"\n',
        "bindings/module.cpp": '#include <Python.h>\n#include "bindings/integrations/g.h"\n',
    })
    assert (code, out) == (0, ["layers: ok"])


def test_each_fault_is_reported(tmp_path):
    files = {
        "core/a.cpp": '#include "kwtally/x.h"\n',                      # above
        "url/b.cpp": '\n#include "xml/y.h"\n',                          # beside, same rank
        "openapi/load/c.cpp": '#include "openapi/record/z.h"\n',       # above, inside openapi
        "reports/d.cpp": "#include <Python.h>\n",                      # Python.h outside bindings
        "gadgets/e.cpp": "",                                           # in no layer
        "http/f.cpp": '#include "gadgets/e.h"\n',                      # includes from no layer
    }
    files.update({f"xml/many_{i}.h": "" for i in range(31)})
    code, out = run(tmp_path, files)
    assert code == 1
    assert out == [
        "src/xml: 31 source files (at most 30)",
        "src/core/a.cpp:1: includes kwtally/x.h from kwtally, a layer above core",
        "src/gadgets/e.cpp: in no layer (place its folder in scripts/check_layers)",
        "src/http/f.cpp:1: includes gadgets/e.h, which is in no layer",
        "src/openapi/load/c.cpp:1: includes openapi/record/z.h from openapi/record, a layer above openapi/load",
        "src/reports/d.cpp:1: includes Python.h outside src/bindings",
        "src/url/b.cpp:2: includes xml/y.h from xml, a layer beside url",
        "layers: 7 fault(s)",
    ]
