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


def test_a_function_declared_below_and_defined_above_is_reported(tmp_path):
    declared = ["shared_row", "qualified_row", "own_row", "hidden_row", "anonymous_row", "static_row", "count_rows"]
    code, out = run(tmp_path, {
        "core/table.h": "namespace lumivore {\n" + "".join(f"int {name}(int);\n" for name in declared) + "}\n",
        "http/rows.h": '#include "core/table.h"\nnamespace lumivore {\nint own_row(int);\n}\n',
        "http/rows.cpp": (
            '#include "http/rows.h"\n'                                  # core/table.h comes through it
            "namespace lumivore {\n"
            "int shared_row(int n) { return n; }\n"                     # line 3: declared in core only
            "int own_row(int n) { return n; }\n"                        # declared in http too: its own
            "// int hidden_row(int n) { return n; }\n"
            'const char* text = "int hidden_row(int n) { return n; }";\n'
            "namespace {\nint anonymous_row(int n) { return n; }\n}\n"  # internal: another function
            "static int static_row(int n) { return n; }\n"
            "struct Table { int count_rows(int); };\n"
            "int Table::count_rows(int n) { return n; }\n"              # a member, not the free function
            "}  // namespace lumivore\n"
            "int lumivore::qualified_row(int n) {\n  return n;\n}\n"    # line 14
        ),
        # the same name where the lower header is not included: another function
        "url/rows.cpp": "int shared_row(int n) { return n; }\n",
        "core/table.cpp": '#include "core/table.h"\nint lumivore::count_rows(int n) { return n; }\n',
    })
    assert code == 1
    assert out == [
        "src/http/rows.cpp:3: defines shared_row, which core/table.h declares in core, a layer below http",
        "src/http/rows.cpp:14: defines qualified_row, which core/table.h declares in core, a layer below http",
        "layers: 2 fault(s)",
    ]
