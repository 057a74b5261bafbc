"""HTML report pages of the largest corpus documents: their size and how long Chromium takes to load them.

Each page is measured as the report writes it (entry details and schema viewers waiting in inert data
blocks, each distinct viewer piece stored once) and, side by side, with every detail and viewer put in
place in the markup, which is the page the reader sees once everything is open and what the report
wrote before. Load time is the median of the navigation's loadEventEnd over several loads in headless
Chromium, the page served from a loopback server; sizes are exact. Each document is measured without
traffic and with --exchanges synthesised exchanges spread over its operations (path parameters filled
in, declared query parameters with values that pass and fail, JSON bodies made from the operation's
body schema with parts left out and parts of the wrong type), which gives the
viewers different counters: the page must not grow with them, since a viewer's text is stored once
whatever its counts and the counts travel in its slot. The in-place page puts the viewers in place
without their counts (the digits differ, the markup does not).

Usage: PYTHONPATH=build $LUMIVORE_VENV/bin/python bench/python/html_report_load.py [--shared DIR] [--loads N]
       [--exchanges N] [--documents kubernetes,stripe]
Needs the built module, selenium, and Debian's chromium and chromium-driver (scripts/bootstrap).
"""

import argparse
import functools
import http.server
import json
import os
import random
import re
import shutil
import statistics
import sys
import tempfile
import threading

import lumivore_plainfold as m

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCUMENTS = [
    ("kubernetes", "swagger-2.0/kubernetes/swagger.json"),
    ("stripe", "openapi-3.0/stripe/spec3.json"),
    ("discord", "openapi-3.1/discord/openapi.json"),
    ("openai", "openapi-3.1/openai/openapi.yaml"),
]


class Bag:
    def __init__(self, **attributes):
        self.__dict__.update(attributes)


def resolve(document, value):
    """`value` with a chain of local references followed."""
    seen = 0
    while isinstance(value, dict) and isinstance(value.get("$ref"), str) and value["$ref"].startswith("#/"):
        seen += 1
        if seen > 32:
            return {}
        target = document
        for part in value["$ref"][2:].split("/"):
            target = target.get(part.replace("~1", "/").replace("~0", "~"), {}) if isinstance(target, dict) else {}
        value = target
    return value if isinstance(value, dict) else {}


QUERY_VALUES = ["1", "abc", "true", "-5", "", "x" * 70]


def instance(document, schema, rng, depth=0):
    """A JSON value for `schema`: some of its properties, at times a value of the wrong type."""
    schema = resolve(document, schema)
    if depth > 8 or rng.random() < 0.08:
        return rng.choice([None, 1, "x", True, [], {}])
    kind = schema.get("type")
    if kind == "object" or "properties" in schema:
        return {key: instance(document, value, rng, depth + 1)
                for key, value in schema.get("properties", {}).items() if rng.random() < 0.4}
    if kind == "array":
        return [instance(document, schema.get("items", {}), rng, depth + 1) for _ in range(rng.randint(0, 2))]
    if kind == "string":
        return rng.choice(["a", "", "2024-01-01T00:00:00Z", "x" * 300])
    if kind in ("integer", "number"):
        return rng.choice([-3, 0, 7, 2 ** 40, 1.5])
    if kind == "boolean":
        return rng.random() < 0.5
    return rng.choice(["a", 1, {}, [1]])


def body_schema(document, item, operation):
    """The JSON body schema of an operation (Swagger 2.0 body parameter or OpenAPI 3 request body)."""
    for parameter in item.get("parameters", []) + operation.get("parameters", []):
        parameter = resolve(document, parameter)
        if parameter.get("in") == "body":
            return parameter.get("schema")
    content = resolve(document, operation.get("requestBody", {})).get("content", {})
    for media, value in content.items():
        if "json" in media:
            return value.get("schema")
    return None


def record_traffic(coverage, document, exchanges):
    """`exchanges` synthesised exchanges over the operations, chosen at random (a fixed seed, so some
    operations get many and some none), each with its own query values and a body made from its
    schema, so that the viewers' counts differ from operation to operation."""
    rng = random.Random(24)
    operations = []
    for path, item in document.get("paths", {}).items():
        item = resolve(document, item)
        shared = item.get("parameters", [])
        for method in ("get", "put", "post", "delete", "patch", "head", "options"):
            if method in item:
                parameters = [resolve(document, p) for p in shared + item[method].get("parameters", [])]
                query = [p.get("name") for p in parameters if p.get("in") == "query" and isinstance(p.get("name"), str)]
                operations.append((method, path, query, body_schema(document, item, item[method])))
    for i in range(exchanges):
        method, path, query, schema = rng.choice(operations)
        url = "http://api.test" + re.sub(r"\{[^}]*\}", lambda _: f"p{i % 13}", path)
        pairs = [f"{name}={rng.choice(QUERY_VALUES)}" for name in query if rng.random() < 0.5]
        if pairs:
            url += "?" + "&".join(pairs)
        body = json.dumps(instance(document, schema, rng)).encode() if schema is not None else None
        request = Bag(method=method.upper(), url=url, headers={"Content-Type": "application/json"}, body=body)
        status = rng.choice((200, 201, 404, 500))
        response = Bag(status_code=status, elapsed=0.01, body=b"{}", headers={"Content-Type": "application/json"})
        coverage.record(request, response, 1.0)


def in_place(page):
    """The page with every detail and viewer put in place, as the page script would after opening all."""
    pieces = {}

    def take_piece(match):
        pieces[match.group(1)] = match.group(2)
        return ""

    page = re.sub(r'<script type="text/x-lumivore-viewer" id="svp(\d+)">(.*?)</script>\n?', take_piece, page,
                  flags=re.S)
    page = re.sub(r'<script type="text/x-lumivore-detail"[^>]*>(.*?)</script>', lambda g: g.group(1), page, flags=re.S)

    def slot(match):
        html = "".join(pieces[i] for i in match.group(2).split())
        return html.replace("<v>", match.group(1))

    return re.sub(r'<div class="sv-slot" data-v="(\d+)" data-c="([^"]*)"[^>]*></div>', slot, page)


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    binary = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if binary is None or driver is None:
        sys.exit("html_report_load: chromium and chromedriver are needed (scripts/bootstrap installs them)")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,900", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]:
        options.add_argument(argument)
    return webdriver.Chrome(options=options, service=Service(driver))


def load_ms(driver, url, loads):
    times = []
    for _ in range(loads):
        driver.get("about:blank")
        driver.get(url)
        times.append(driver.execute_script(
            "return performance.getEntriesByType('navigation')[0].loadEventEnd"))
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shared", default=os.path.join(os.path.dirname(ROOT), "shared"),
                        help="the shared directory holding corpora/openapi")
    parser.add_argument("--loads", type=int, default=5, help="page loads per measurement (the median is shown)")
    parser.add_argument("--exchanges", type=int, default=10000, help="recorded exchanges of the traffic run")
    parser.add_argument("--documents", default=",".join(name for name, _ in DOCUMENTS),
                        help="the documents to measure, by name")
    args = parser.parse_args()
    chosen = args.documents.split(",")

    folder = tempfile.mkdtemp(prefix="html_report_load.")

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    driver = browser()
    try:
        print(f"{'document':<12}{'traffic':>8}{'ops':>6}{'MB':>7}{'load ms':>9}"
              f"{'in place MB':>13}{'load ms':>9}{'size':>7}{'load':>7}")
        for name, path in DOCUMENTS:
            if name not in chosen:
                continue
            location = os.path.join(args.shared, "corpora", "openapi", path)
            for traffic in (0, args.exchanges):
                coverage = m.CoverageMap.from_path(location)
                if traffic:
                    record_traffic(coverage, coverage_document(location), traffic)
                operations = len(coverage.operation_reports())
                page = coverage.generate_html_report()
                full = in_place(page)
                files = {}
                for label, text in (("ours", page), ("in_place", full)):
                    files[label] = f"{name}-{traffic}-{label}.html"
                    with open(os.path.join(folder, files[label]), "w", encoding="utf-8") as f:
                        f.write(text)
                ours_ms = load_ms(driver, base + files["ours"], args.loads)
                full_ms = load_ms(driver, base + files["in_place"], args.loads)
                ours_mb = len(page.encode()) / 1e6
                full_mb = len(full.encode()) / 1e6
                print(f"{name:<12}{traffic:>8}{operations:>6}{ours_mb:>7.1f}{ours_ms:>9.0f}"
                      f"{full_mb:>13.1f}{full_ms:>9.0f}{full_mb / ours_mb:>6.1f}x{full_ms / ours_ms:>6.1f}x")
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(folder, ignore_errors=True)


def coverage_document(location):
    """The document as Python data, for its paths (YAML through the module's own reader)."""
    return m.CoverageMap.from_path(location, buffering=True).get_schema()


if __name__ == "__main__":
    main()
