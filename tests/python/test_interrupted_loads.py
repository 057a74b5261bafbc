"""Ctrl-C during a load's network wait: the document download and a remote reference both end with
KeyboardInterrupt from the call itself, instead of after their time limits."""
import subprocess
import sys
import textwrap

import pytest

# Runs in a fresh interpreter (signals reach the main thread only). A silent host accepts the
# connection and never answers; once it has the connection, SIGINT is sent to the process. Without
# the interruption the call would end after its 10 s limit with OSError (or a left-out schema), and
# the pending KeyboardInterrupt would only surface afterwards, outside the `try`.
SCRIPT = textwrap.dedent("""
    import os, signal, socket, sys, threading
    import lumivore_plainfold as m

    signal.signal(signal.SIGINT, signal.default_int_handler)  # a test runner's worker may ignore it
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    origin = f"http://127.0.0.1:{listener.getsockname()[1]}"
    held = []

    def silent_host():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
            os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=silent_host, daemon=True).start()
    schema = {"$dynamicRef": origin + "/remote.json#/$defs/s"}
    document = {"openapi": "3.1.0", "paths": {"/a": {"post": {
        "requestBody": {"content": {"application/json": {"schema": schema}}}, "responses": {}}}}}
    try:
        if sys.argv[1] == "from_url":
            m.CoverageMap.from_url(origin + "/openapi.json")
        else:
            m.CoverageMap.from_dict(document)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", len(held))
    except OSError as error:
        print("OSError", error)
""")


@pytest.mark.parametrize("call", ["from_url", "from_dict"])
def test_ctrl_c_interrupts_the_network_wait_of_a_load(call):
    done = subprocess.run([sys.executable, "-c", SCRIPT, call], capture_output=True, text=True, timeout=240)
    assert done.stdout.strip() == "interrupted 1", done.stdout + done.stderr
