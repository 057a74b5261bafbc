"""The interpreter exits while daemon threads still record into a map: through a tracked requests
Session and httpx Client against a loopback server, through CoverageMap.record (small exchanges and a
large one), and while reading statistics; with and without an atexit handler that writes a report.
Every run ends with exit code 0 and nothing on stderr (no fatal error, no std::terminate, no sanitizer
report); a client's request that fails once the interpreter is finalizing ends its thread's loop quietly.

Fresh interpreters are slow to start, so the default run uses 20 of them; the stress mode
(LUMIVORE_EXIT_RUNS=200) runs 200."""
import os
import pathlib
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

HERE = pathlib.Path(__file__).parent
RUNS = int(os.environ.get("LUMIVORE_EXIT_RUNS", "20"))

EXIT_WHILE_RECORDING = r"""
import atexit, http.server, json, os, random, sys, tempfile, threading, time, traceback
sys.path.insert(0, sys.argv[1])
import httpx, requests
import lumivore_plainfold as m
from conftest import PETSTORE
from recording_objects import generic_request, generic_response


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def do_GET(self):
        body = json.dumps({"path": self.path}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
base_url = f"http://127.0.0.1:{server.server_address[1]}"

run, with_report = int(sys.argv[2]), sys.argv[3] == "atexit"
rng = random.Random(run)
# A large exchange is planned detached, holding the map itself: past the size planned attached, with a
# response body that is decoded and validated meanwhile.
document = json.loads(json.dumps(PETSTORE))
document["paths"]["/lists"] = {"get": {"responses": {"200": {"description": "ok", "content": {"application/json": {
    "schema": {"type": "array", "items": {"type": "object", "properties": {"id": {"type": "integer"}}}}}}}}}}
large = json.dumps([{"id": i} for i in range(2000)]).encode()
coverage = m.CoverageMap.from_dict(document)
started = threading.Barrier(7)

def forever(step, sends=False):
    def loop():
        started.wait()
        while True:
            try:
                step()
            except BaseException as error:
                if sends and sys.is_finalizing():
                    # The interpreter's end clears this daemon thread's frames and runs their objects'
                    # finalizers on the main thread, which can close the response that this thread is
                    # still reading from its socket: http.client then raises "I/O operation on closed
                    # file" in the client library's own read.
                    return
                # Told in one write first: the interpreter's end can cut the thread's own traceback short
                # after its first line. The frames are the code's places only (reading their source lines
                # would wait on files).
                places = [f"{frame.f_code.co_filename}:{line} {frame.f_code.co_name}"
                          for frame, line in traceback.walk_tb(error.__traceback__)]
                os.write(2, f"{threading.current_thread().name}: {error!r} at {places[-6:]}\n".encode())
                raise
    threading.Thread(target=loop, daemon=True).start()

session = coverage.requests.track_session(requests.Session())
client = coverage.httpx.track_client(httpx.Client())
forever(lambda: session.get(f"{base_url}/pets/{rng.randrange(3)}"), sends=True)
forever(lambda: client.get(f"{base_url}/pets"), sends=True)
forever(lambda: coverage.record(generic_request(url="http://api.test/pets/1"), generic_response()))
forever(lambda: coverage.record(generic_request(url="http://api.test/pets"), None))
forever(lambda: coverage.record(generic_request(url="http://api.test/lists"), generic_response(body=large)))
forever(coverage.statistic)
if with_report:
    atexit.register(lambda: coverage.save_json_report(output_file=tempfile.mktemp(suffix=".json")))
started.wait()
time.sleep(rng.random() * 0.2)
"""


def child_environment(tmp_path):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    if "libasan" in env.get("LD_PRELOAD", ""):
        # The interpreter ends a daemon thread that re-attaches during finalization with pthread_exit;
        # when that forced unwind crosses instrumented frames, AddressSanitizer's stack clean-up before
        # each resumed unwind checks its own sigaltstack buffer against stale stack poison and reports
        # it. That report (in the sigaltstack interceptor only) is the sanitizer's, not a fault here.
        suppressions = tmp_path / "asan.supp"
        suppressions.write_text("interceptor_name:sigaltstack\n")
        env["ASAN_OPTIONS"] = f"{env.get('ASAN_OPTIONS', '')}:suppressions={suppressions}"
    return env


# The interpreter itself can hang at exit while daemon threads run Python code: a thread frozen while it
# holds a lock (a dict's mutex handed to it as it re-attached, a library's RLock) leaves finalization
# waiting for ever. The same script without this module hangs that way too (seen about once in a hundred
# runs, in finalize_remove_modules), so a run that does not end is tried again with another seed; a hang
# of ours would come back every time, a crash fails at once.
HANG_LIMIT_SECONDS = 90
ATTEMPTS = 3


def exit_run(run, mode, env):
    for attempt in range(ATTEMPTS):
        try:
            return subprocess.run([sys.executable, "-c", EXIT_WHILE_RECORDING, str(HERE),
                                   str(run + 1000 * attempt), mode],
                                  capture_output=True, text=True, timeout=HANG_LIMIT_SECONDS, env=env)
        except subprocess.TimeoutExpired:
            continue
    return subprocess.CompletedProcess([], returncode=None, stdout="", stderr=f"hung {ATTEMPTS} times at exit")


@pytest.mark.parametrize("mode", ["plain", "atexit"])
def test_exit_while_daemon_threads_record(mode, tmp_path):
    env = child_environment(tmp_path)
    with ThreadPoolExecutor(3) as pool:
        results = list(pool.map(lambda run: exit_run(run, mode, env), range(RUNS // 2)))
    failures = [(run, r.returncode, r.stderr[-2000:]) for run, r in enumerate(results)
                if r.returncode != 0 or r.stderr]
    assert failures == []
