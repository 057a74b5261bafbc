"""Memory that runs out during a call raises MemoryError and leaves the map usable."""
import os
import subprocess
import sys
import textwrap

import pytest

# In a fresh interpreter: the address space is capped a little above what the process uses, and a
# body whose decoding needs far more is recorded; then the cap is lifted and the same map records
# and reports again.
SCRIPT = textwrap.dedent("""
    import resource
    from types import SimpleNamespace
    import lumivore_plainfold as m

    schema = {"type": "array", "items": {"type": "integer", "minimum": 0}}
    coverage = m.CoverageMap.from_dict({"openapi": "3.0.0", "paths": {"/items": {"post": {
        "requestBody": {"content": {"application/json": {"schema": schema}}},
        "responses": {"200": {"description": "ok"}}}}}})

    def record(body):
        request = SimpleNamespace(method="POST", url="http://api.test/items",
                                  headers={"Content-Type": "application/json"}, body=body)
        coverage.record(request, SimpleNamespace(status_code=200, elapsed=0.01, body=b"", headers={}))

    big = b"[" + b"1," * (30 << 20) + b"1]"  # 60 MiB of text, some 30 million values to build
    used = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (used + (256 << 20), hard))
    try:
        record(big)
        print("recorded")
    except MemoryError:
        print("MemoryError")
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    del big
    record(b"[-1]")
    keywords = coverage.operation_report("POST", "/items")["coverage"]["keywords"]
    print(keywords["covered"] + keywords["partial"] > 0, '"method":"POST"' in coverage.generate_json_report())
""")


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or "ASAN_OPTIONS" in os.environ,
                    reason="the address sanitizer reserves more address space than any cap allows")
def test_running_out_of_memory_raises_memory_error_and_the_map_stays_usable():
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=240)
    assert done.stdout.split() == ["MemoryError", "True", "True"], done.stdout + done.stderr
