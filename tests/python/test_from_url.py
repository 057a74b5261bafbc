"""CoverageMap.from_url against loopback servers: success, failures, redirects, proxies, time-outs."""
import gc
import threading

import pytest

import lumivore_plainfold as m
from conftest import reply, serve

MARKER = "$lumivore_number"
YAML_DOC = b"openapi: 3.0.0\npaths: {}\nn: 1.50\n"


def test_fetches_json_and_keeps_the_url_as_location(petstore_json):
    with serve(lambda h: reply(h, 200, petstore_json, [("Content-Type", "application/json")])) as base:
        url = f"{base}/openapi.json?x=1"
        coverage = m.CoverageMap.from_url(url, base_path="/v1", buffering=True)
    assert coverage.get_options() == {"base_path": "/v1", "location": url}
    assert coverage.get_schema()["openapi"] == "3.0.0"


def test_secrets_of_the_url_stay_out_of_errors_and_reports(petstore_json):
    seen = []

    def handle(h):
        seen.append((h.path, h.headers.get("Authorization")))
        if h.path.startswith("/missing"):
            reply(h, 404)
        else:
            reply(h, 200, petstore_json)

    with serve(handle) as base:
        authority = base.removeprefix("http://")
        with pytest.raises(OSError) as failure:
            m.CoverageMap.from_url(f"http://alice:pw@{authority}/missing.json?access_token=tok#top")
        assert str(failure.value) == f"Failed to fetch schema: HTTP status 404 for url ({base}/missing.json#top)"
        # The request itself carries them: they are the caller's to send, only never shown.
        assert seen[-1][0] == "/missing.json?access_token=tok"
        assert seen[-1][1] is not None and seen[-1][1].startswith("Basic ")
        url = f"http://alice:pw@{authority}/openapi.json?access_token=tok"
        coverage = m.CoverageMap.from_url(url, buffering=True)
    assert coverage.build_json_report()["schema_location"] == f"{base}/openapi.json"
    assert "tok" not in coverage.generate_json_report() and "pw" not in coverage.generate_json_report()
    assert coverage.get_options()["location"] == url  # a worker hands the location over as given


@pytest.mark.parametrize("spelling", [
    "http:/alice:s3cr3t@{}/openapi.json", "http:alice:s3cr3t@{}/openapi.json",
    "http:\\\\alice:s3cr3t@{}\\openapi.json", " http://alice:s3cr3t@{}/openapi.json",
    "\thttp://alice:s3cr3t@{}/openapi.json", "http://ali\nce:s3cr3t@{}/openapi.json",
    "http:////alice:s3cr3t@{}/openapi.json", "//alice:s3cr3t@{}/openapi.json",
    "http://alice:s3cr3t/x@{}/openapi.json", "http://alice:s3cr3t#x@{}/openapi.json",
])
def test_odd_spellings_of_the_url_keep_its_secrets(petstore_json, spelling):
    with serve(lambda h: reply(h, 200, petstore_json)) as base:
        url = spelling.format(base.removeprefix("http://"))
        try:
            shown = m.CoverageMap.from_url(url, buffering=True).build_json_report()["schema_location"]
        except OSError as error:
            shown = str(error)
    assert "s3cr3t" not in shown and "alice" not in shown, shown


def test_sends_accept_any_and_decodes_lossily():
    seen = {}

    def handle(h):
        seen["accept"] = h.headers.get("Accept")
        reply(h, 200, b'{"openapi": "3.0.0", "paths": {}, "t": "\xff"}')

    with serve(handle) as base:
        coverage = m.CoverageMap.from_url(f"{base}/doc", buffering=True)
    assert seen["accept"] == "*/*"
    assert coverage.get_schema()["t"] == "\ufffd"


def test_yaml_extension_of_the_url_path_reads_yaml_first():
    with serve(lambda h: reply(h, 200, YAML_DOC if "spec" in h.path else b"{: [")) as base:
        coverage = m.CoverageMap.from_url(f"{base}/spec.yml", buffering=True)
        assert coverage.get_schema()["n"] == {MARKER: "1.50"}
        # JSON first for other extensions, YAML as fallback.
        assert m.CoverageMap.from_url(f"{base}/spec.json", buffering=True).get_schema()["n"] == {MARKER: "1.50"}
        with pytest.raises(ValueError, match="^Failed to parse schema: Parse error:\n  JSON: .*\n  YAML: "):
            m.CoverageMap.from_url(f"{base}/bad.yaml")


@pytest.mark.parametrize("status", [404, 500, 599])
def test_error_statuses_fail(status):
    with serve(lambda h: reply(h, status, b"{}")) as base:
        with pytest.raises(OSError, match="^Failed to fetch schema: "):
            m.CoverageMap.from_url(f"{base}/openapi.json")


def test_a_body_over_64_mib_is_refused():
    chunk = b" " * (1 << 20)

    def endless(h):
        # No Content-Length: only the bytes that arrive can tell the client to stop.
        h.send_response(200)
        h.send_header("Connection", "close")
        h.end_headers()
        try:
            for _ in range(65):
                h.wfile.write(chunk)
        except OSError:
            pass  # the client hung up at its cap

    def declared(h):
        h.send_response(200)
        h.send_header("Content-Length", str((64 << 20) + 1))
        h.end_headers()

    for handle in (endless, declared):
        with serve(handle) as base:
            with pytest.raises(OSError, match=r"^Failed to fetch schema: .*larger than 64 MiB$"):
                m.CoverageMap.from_url(f"{base}/openapi.json")


def test_other_statuses_are_documents():
    with serve(lambda h: reply(h, 203, b'{"openapi": "3.0.0", "paths": {}}')) as base:
        m.CoverageMap.from_url(f"{base}/openapi.json")


def test_not_a_url_is_a_fetch_failure():
    with pytest.raises(OSError, match="^Failed to fetch schema: "):
        m.CoverageMap.from_url("three words here")
    with pytest.raises(OSError, match="^Failed to fetch schema: "):
        m.CoverageMap.from_url("ftp://127.0.0.1/openapi.json")


def redirecting(h):
    step = int(h.path.rsplit("/", 1)[1])
    if step < 11:
        reply(h, 302, headers=[("Location", f"/r/{step + 1}")])
    else:
        reply(h, 200, b'{"openapi": "3.0.0", "paths": {}}')


def test_at_most_ten_redirects():
    with serve(redirecting) as base:
        m.CoverageMap.from_url(f"{base}/r/1")  # ten redirects
        with pytest.raises(OSError, match="^Failed to fetch schema: "):
            m.CoverageMap.from_url(f"{base}/r/0")  # eleven


def test_proxy_from_the_environment(monkeypatch, petstore_json):
    requested = []

    def proxy(h):
        requested.append(h.path)
        reply(h, 200, petstore_json)

    with serve(proxy) as proxy_url:
        for name in ("HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"):
            monkeypatch.delenv(name, raising=False)
        monkeypatch.setenv("http_proxy", proxy_url)
        m.CoverageMap.from_url("http://api.invalid/openapi.json")
        assert requested == ["http://api.invalid/openapi.json"]
        # NO_PROXY exempts the host: a direct connection to a name that does not resolve fails.
        monkeypatch.setenv("NO_PROXY", "api.invalid")
        with pytest.raises(OSError):
            m.CoverageMap.from_url("http://api.invalid/openapi.json")
        monkeypatch.delenv("NO_PROXY")
        # REQUEST_METHOD (a CGI environment) disables proxies altogether.
        monkeypatch.setenv("REQUEST_METHOD", "GET")
        with pytest.raises(OSError):
            m.CoverageMap.from_url("http://api.invalid/openapi.json")
        assert len(requested) == 1


def test_other_threads_run_while_from_url_waits_and_a_slow_server_times_out():
    # A collection stops the world: it completes only once every other thread has let go of the
    # interpreter. The server collects before it answers, so the answer comes in time only if from_url
    # lets go while it waits (else the collection waits out from_url's 10 s time-out).
    def collect_then_answer(h):
        gc.collect()
        reply(h, 200, b'{"openapi": "3.0.0", "paths": {}}')

    with serve(collect_then_answer) as base:
        m.CoverageMap.from_url(f"{base}/openapi.json")  # raises when the answer came too late

    release = threading.Event()
    answered = threading.Event()

    def never_in_time(h):
        release.wait(60)
        answered.set()
        reply(h, 200, b"{}")

    with serve(never_in_time) as base:
        try:
            with pytest.raises(OSError, match="^Failed to fetch schema: .*[Tt]ime"):
                m.CoverageMap.from_url(f"{base}/openapi.json")
            assert not answered.is_set()  # the time-out ended the wait, not an answer or a closed connection
        finally:
            release.set()


def test_https_server_outside_the_built_in_roots_is_refused(tmp_path):
    import shutil
    import ssl
    import subprocess

    if shutil.which("openssl") is None:
        pytest.skip("openssl is not installed")
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    with serve(lambda h: reply(h, 200, b'{"openapi": "3.0.0", "paths": {}}'), tls=context) as base:
        with pytest.raises(OSError, match="^Failed to fetch schema: "):
            m.CoverageMap.from_url(base + "/openapi.json")
