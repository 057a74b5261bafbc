"""Waiting for a map held by another thread: Python code that a recording runs (attribute reads of its
objects) never holds the map for other threads, so a lock of the suite's own taken by such a read
cannot deadlock with a thread that holds the lock and reads the map; and a wait for the map on the
main thread ends with KeyboardInterrupt on Ctrl-C, leaving the map whole."""
import datetime
import json
import os
import pathlib
import signal
import subprocess
import sys
import threading

import lumivore_plainfold as m
from conftest import PETSTORE
from recording_objects import Traced

HERE = pathlib.Path(__file__).parent


def test_a_read_that_waits_for_a_lock_held_by_a_map_reader_does_not_deadlock():
    """Thread A records an exchange whose attribute read takes the suite's lock L; thread B holds L and
    calls statistic() meanwhile. Both finish, and A's exchange is recorded."""

    def pets_item(read):
        class Item:
            response = None
            timestamp = 1.0

            @property
            def request(self):
                read()
                return Traced([], "request", url="http://api.test/pets/1", body=None, headers={})

        return Item()

    def pets_request(read):
        class Request:
            method = "GET"
            headers = {}
            body = None

            @property
            def url(self):
                read()
                return "http://api.test/pets/1"

        return Request()

    def hooked_response(read):
        class Response:
            request = Traced([], "request", method="GET", url="http://api.test/pets/1", headers={}, body=None)
            elapsed = datetime.timedelta(seconds=1)
            content = b""
            headers = {}

            @property
            def status_code(self):
                read()
                return 200

        return Response()

    recordings = {
        "record_verdanto_interactions": lambda coverage, read: coverage.record_verdanto_interactions(
            "GET", "/pets/{id}", [pets_item(read)]),
        "record": lambda coverage, read: coverage.record(pets_request(read), None),
        "hook": lambda coverage, read: coverage.requests.response_hook()(hooked_response(read)),
    }
    for name, recording in recordings.items():
        coverage = m.CoverageMap.from_dict(PETSTORE)
        lock = threading.Lock()
        reading = threading.Event()
        errors = []

        def read():
            reading.set()
            with lock:
                pass

        def thread_a():
            try:
                recording(coverage, read)
            except BaseException as error:  # noqa: BLE001 (asserted below)
                errors.append(error)

        def thread_b():
            with lock:
                assert reading.wait(30)
                coverage.statistic()

        threads = [threading.Thread(target=thread_b, daemon=True), threading.Thread(target=thread_a, daemon=True)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        assert not any(thread.is_alive() for thread in threads), f"{name}: deadlocked"
        assert errors == [], name
        assert coverage.statistic()["operations"]["seen"] == 1, name


INTERRUPTED_WAIT = r"""
import json, signal, sys, threading, time
sys.path.insert(0, sys.argv[1])
from recording_objects import held_batch, held_item_seconds, held_map

# A shell that starts the suite in the background hands its children SIGINT ignored, and Python then
# leaves it so: Ctrl-C would never reach the wait this child is about.
signal.signal(signal.SIGINT, signal.default_int_handler)

coverage = held_map()
size = max(600, int(5.0 / held_item_seconds()))  # each hold keeps the map ~5 s
entered = threading.Event()
stop = threading.Event()
holding = threading.Event()
batches = [0]

def hold():
    # Holds again until the interrupt has come: a hold that ends before the main thread is seen asleep
    # (a busy moment while held_item_seconds measured makes the holds short) must not leave the main
    # thread looping for ever with nobody to wait for.
    while not stop.is_set():
        holding.set()
        coverage.record_verdanto_interactions("GET", "/held", held_batch(size, entered.set))
        batches[0] += 1
        holding.clear()

holder = threading.Thread(target=hold)
holder.start()
entered.wait()
calls = [0]
looping = threading.Event()

main_thread = threading.get_native_id()

def main_thread_sleeps():
    with open(f"/proc/self/task/{main_thread}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "S"

def watch():
    # Tells the parent once the main thread waits for the holder: its calls stop returning while it
    # sleeps (a thread that is only short of a processor on a busy machine is runnable, not asleep).
    looping.wait()
    last = -1
    still = 0
    while still < 10:
        time.sleep(0.05)
        still = still + 1 if calls[0] == last and main_thread_sleeps() else 0
        last = calls[0]
    print("waiting", flush=True)

threading.Thread(target=watch, daemon=True).start()
outcome = {}
try:
    looping.set()
    while True:
        coverage.statistic()
        calls[0] += 1
except KeyboardInterrupt:
    outcome["interrupted"] = True
    outcome["holder_done"] = not holding.is_set()
stop.set()
holder.join()
# Every exchange of the holder's batches counted, none twice (a replay on a map of its own would cost as
# much again, which a busy machine stretches past the parent's patience).
outcome["whole"] = coverage.operation_report("GET", "/held")["hits"] == size * batches[0]
print(json.dumps(outcome), flush=True)
"""


def test_ctrl_c_ends_a_main_thread_wait_for_a_held_map():
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_WAIT, str(HERE)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        assert child.stdout.readline() == "waiting\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=240)
    finally:
        child.kill()
    assert child.returncode == 0, err
    # Interrupted while the other thread still held the map; the map then holds both calls' counts.
    assert json.loads(out) == {"interrupted": True, "holder_done": False, "whole": True}


FORKED_WHILE_HELD = r"""
import json, os, signal, sys, threading, time, types, warnings
sys.path.insert(0, sys.argv[1])
import httpx
import lumivore_plainfold as m
from recording_objects import HELD_PATH, HELD_URL, PETSTORE, held_batch, held_item_seconds, held_map

warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a process with threads, on purpose
held = held_map()
untouched = held_map()
# Recordings whose counts are still to be raised when the process forks (no other thread raises them).
left = m.CoverageMap.from_dict({**PETSTORE, "paths": {"/held": HELD_PATH}}, buffering=False)
small = types.SimpleNamespace(status_code=200, elapsed=0.1, body=b"[]", headers={"Content-Type": "application/json"})
for _ in range(3):
    left.record(types.SimpleNamespace(method="GET", url=HELD_URL, headers={}, body=None), small)
# Exchanges that a tracked client's hook left to be recorded with later ones when the process forks.
hooked = m.CoverageMap.from_dict({**PETSTORE, "paths": {"/held": HELD_PATH}}, buffering=False)
answer = httpx.MockTransport(lambda request: httpx.Response(200, json=[]))
hooked_client = hooked.httpx.track_client(httpx.Client(transport=answer))
for _ in range(3):
    hooked_client.get(HELD_URL)
held_client = held.httpx.track_client(httpx.Client(transport=answer))
size = max(300, int(2.0 / held_item_seconds()))
entered = threading.Event()
holder = threading.Thread(target=held.record_verdanto_interactions, args=("GET", "/held", held_batch(size, entered.set)))
holder.start()
entered.wait()
queued = threading.Thread(target=held.statistic)
queued.start()
while queued.native_id is None:
    pass

def asleep(thread):
    with open(f"/proc/self/task/{thread.native_id}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "S"

# A second caller asleep on the map: the holder has it, and the queue is not empty.
while queued.is_alive() and not asleep(queued):
    pass
pid = os.fork()
if pid == 0:
    outcome = {}
    request = types.SimpleNamespace(method="GET", url="http://api.test/pets/1", headers={}, body=None)
    for name, call in [("statistic", held.statistic), ("record", lambda: held.record(request, None)),
                       ("hook", lambda: held_client.get(HELD_URL))]:
        try:
            call()
            outcome[name] = "returned"
        except RuntimeError as error:
            outcome[name] = str(error)
    outcome["untouched"] = untouched.statistic()["operations"]["total"]
    outcome["left"] = left.operation_report("GET", "/held")["hits"]
    outcome["hooked"] = hooked.operation_report("GET", "/held")["hits"]
    print(json.dumps(outcome), flush=True)
    os._exit(0)
for _ in range(2400):  # hang guard: a child that waits for a lost thread is ended after 240 s
    if os.waitpid(pid, os.WNOHANG)[0]:
        break
    time.sleep(0.1)
else:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
holder.join()
queued.join()
print(json.dumps({"parent": held.operation_report("GET", "/held")["hits"] == size,
                  "left": left.operation_report("GET", "/held")["hits"],
                  "hooked": hooked.operation_report("GET", "/held")["hits"]}), flush=True)
"""


def test_a_fork_child_refuses_a_map_that_a_lost_thread_held_and_waits_for_no_one():
    """fork() while one thread holds a map mid-call and another waits for it: in the child the map is
    refused with RuntimeError (its state may be half changed) instead of waited for in vain, a tracked
    client's call into it too (its exchange is not left for later), another map works, recordings whose
    counts were still to be raised at the fork, or that hooks left to be recorded later, are counted in
    both processes, and the parent goes on as before."""
    child = subprocess.run([sys.executable, "-c", FORKED_WHILE_HELD, str(HERE)], capture_output=True, text=True,
                           timeout=480, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    assert len(lines) == 2, f"the child waited for a thread it does not have: {lines}"
    in_child, in_parent = (json.loads(line) for line in lines)
    refused = ("Unusable after fork(): another thread was changing this object when the process forked, so its "
               "state may be half changed")
    assert in_child == {"statistic": refused, "record": refused, "hook": refused, "untouched": in_child["untouched"],
                        "left": 3, "hooked": 3}
    assert in_child["untouched"] > 0
    assert in_parent == {"parent": True, "left": 3, "hooked": 3}
