"""Shared fixtures. The tests import the module built by scripts/bootstrap (its build directory is on
PYTHONPATH) and read the shared corpora beside the clone, or where LUMIVORE_SHARED names them."""
import contextlib
import http.server
import json
import os
import pathlib
import threading

import pytest

SHARED = pathlib.Path(os.environ.get("LUMIVORE_SHARED")
                      or pathlib.Path(__file__).resolve().parents[2].parent / "shared")
CORPUS = SHARED / "corpora" / "openapi"

PETSTORE = {
    "openapi": "3.0.0",
    "info": {"title": "Pets", "version": "1.0"},
    "paths": {
        "/pets": {"get": {"responses": {"200": {"description": "ok"}}}},
        "/pets/{id}": {"get": {"parameters": [{"name": "id", "in": "path", "required": True,
                                              "schema": {"type": "integer", "maximum": 1.50}}],
                               "responses": {"200": {"description": "ok"}}}},
    },
}


@contextlib.contextmanager
def serve(handle, tls=None):
    """Runs a loopback HTTP(S) server whose GET handler is `handle(request_handler)`; yields its base URL."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):  # noqa: N802 (the standard library's name)
            handle(self)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    scheme = "http"
    if tls is not None:
        server.socket = tls.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"{scheme}://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()


def reply(handler, status, body=b"", headers=()):
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


@pytest.fixture
def petstore_json():
    return json.dumps(PETSTORE).encode()


def public_members(cls):
    return {name: member for name, member in vars(cls).items() if not name.startswith("_")}


def assert_documented(owner, name, member):
    # Real text beyond the signature line: CPython splits "name(args)\n--\n\n" off into
    # __text_signature__, so a signature alone would leave __doc__ None or empty.
    doc = member.__doc__
    assert doc and len(doc.split()) >= 5, (owner, name)
    assert not doc.startswith(f"{name}("), (owner, name)
