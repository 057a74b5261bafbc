"""Memory that runs out during a call raises MemoryError and leaves the map usable."""
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import CORPUS

# The address sanitizer has its own allocator: it reserves more address space than any cap allows and
# keeps freed memory in quarantine.
not_under_asan = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or "ASAN_OPTIONS" in os.environ,
                                    reason="the address sanitizer has its own allocator")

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


@not_under_asan
def test_running_out_of_memory_raises_memory_error_and_the_map_stays_usable():
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=240)
    assert done.stdout.split() == ["MemoryError", "True", "True"], done.stdout + done.stderr


# A load under an address-space cap from nothing up to enough for it, each cap in a child forked from
# one interpreter that imported the module: every load gives MemoryError or a map. The C library had
# ended the process ("cannot allocate memory for thread-local data") where the first exception a thread
# threw needed the C++ runtime's thread-local block, which it could no longer make.
CAPPED_LOADS = textwrap.dedent("""
    import os, resource, sys
    import lumivore_plainfold as m

    def load_under_cap(extra):
        used = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (used + extra, resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            m.CoverageMap.from_path(sys.argv[1])
            return 0
        except MemoryError:
            return 1

    outcomes = []
    for extra in range(0, 16 << 20, 16 << 10):
        child = os.fork()
        if child == 0:
            os._exit(load_under_cap(extra))
        outcomes.append(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
        if outcomes[-1] == 0:
            break
    print(*sorted(set(outcomes)))
""")


@not_under_asan
def test_loads_under_any_address_space_cap_end_in_memory_error_or_a_map():
    document = CORPUS / "openapi-3.0" / "digitalocean" / "specification" / "DigitalOcean-public.v2.yaml"
    done = subprocess.run([sys.executable, "-c", CAPPED_LOADS, str(document)], capture_output=True, text=True,
                          timeout=600)
    assert done.stdout.split() == ["0", "1"], done.stdout + done.stderr


# Memory is given back once it is no longer used: after maps of a large document are dropped, and
# after threads each record one large exchange (their planning space and what the exchange decoded).
# What stays resident is compared with what the same run needed at once: the peak of two maps, four
# times the peak of one exchange (the memory had stayed at those).
RELEASE = textwrap.dedent("""
    import gc, sys, threading
    from types import SimpleNamespace
    import lumivore_plainfold as m

    def status(key):
        return next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith(key))

    start = status("VmRSS:")
    if sys.argv[1] == "maps":
        maps = [m.CoverageMap.from_path(sys.argv[2]) for _ in range(2)]
        del maps
        gc.collect()
        print(start, status("VmHWM:") - start, status("VmRSS:"))
        sys.exit()
    coverage = m.CoverageMap.from_dict({"openapi": "3.0.3", "paths": {"/items": {"get": {
        "parameters": [{"name": "q", "in": "query", "explode": True,
                        "schema": {"type": "array", "items": {"type": "string", "maxLength": 3}}}],
        "responses": {"200": {"description": ""}}}}}})
    url = "http://h/items?" + "q=a&" * 500_000
    done = threading.Barrier(5)

    def record():
        coverage.record(SimpleNamespace(method="GET", url=url, headers={}, body=b""),
                        SimpleNamespace(status_code=200, elapsed=0.01, body=b"", headers={}))

    record()
    one = status("VmHWM:") - start

    def in_thread():
        record()
        done.wait()
        done.wait()  # the thread lives on, with its plan

    threads = [threading.Thread(target=in_thread) for _ in range(4)]
    for thread in threads:
        thread.start()
    done.wait()
    print(start, 4 * one, status("VmRSS:"))
    done.wait()
""")


@not_under_asan
@pytest.mark.parametrize("case", ["maps", "threads"])
def test_memory_is_given_back_after_use(case):
    stripe = str(CORPUS / "openapi-3.0" / "stripe" / "spec3.json")
    done = subprocess.run([sys.executable, "-c", RELEASE, case, stripe], capture_output=True, text=True, timeout=240)
    start, needed, now = map(int, done.stdout.split())
    assert now - start < needed / 2, done.stdout + done.stderr
