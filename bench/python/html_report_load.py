"""HTML report pages of the largest corpus documents: their size and how long Chromium takes to load them.

Each page is measured as the report writes it (entry details and schema viewers waiting in inert data
blocks, each distinct viewer piece stored once) and, side by side, with every detail and viewer put in
place in the markup, which is the page the reader sees once everything is open and what the report
wrote before. Load time is the median of the navigation's loadEventEnd over several loads in headless
Chromium, the page served from a loopback server; sizes are exact. Each document is measured without
traffic and with one recorded exchange per operation (path parameters filled in), which gives the
viewers different counters and so fewer shared pieces.

Usage: PYTHONPATH=build $LUMIVORE_VENV/bin/python bench/python/html_report_load.py [--shared DIR] [--loads N]
Needs the built module, selenium, and Debian's chromium and chromium-driver (scripts/bootstrap).
"""

import argparse
import functools
import http.server
import os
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


def record_every_operation(coverage, document_paths):
    """One exchange per operation: path parameters filled with "1", a JSON body for writes."""
    for path, item in document_paths.items():
        for method in ("get", "put", "post", "delete", "patch"):
            if method not in item:
                continue
            url = "http://api.test" + re.sub(r"\{[^}]*\}", "1", path)
            body = b'{"name": "x"}' if method in ("put", "post", "patch") else None
            request = Bag(method=method.upper(), url=url, headers={"Content-Type": "application/json"}, body=body)
            response = Bag(status_code=200, elapsed=0.01, body=b"{}", headers={"Content-Type": "application/json"})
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

    return re.sub(r'<div class="sv-slot" data-v="(\d+)" data-c="([^"]*)"></div>', slot, page)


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
    args = parser.parse_args()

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
            location = os.path.join(args.shared, "corpora", "openapi", path)
            for traffic in (False, True):
                coverage = m.CoverageMap.from_path(location)
                if traffic:
                    document = coverage_document(location)
                    record_every_operation(coverage, document.get("paths", {}))
                operations = len(coverage.operation_reports())
                page = coverage.generate_html_report()
                full = in_place(page)
                files = {}
                for label, text in (("ours", page), ("in_place", full)):
                    files[label] = f"{name}-{int(traffic)}-{label}.html"
                    with open(os.path.join(folder, files[label]), "w", encoding="utf-8") as f:
                        f.write(text)
                ours_ms = load_ms(driver, base + files["ours"], args.loads)
                full_ms = load_ms(driver, base + files["in_place"], args.loads)
                ours_mb = len(page.encode()) / 1e6
                full_mb = len(full.encode()) / 1e6
                print(f"{name:<12}{'yes' if traffic else 'no':>8}{operations:>6}{ours_mb:>7.1f}{ours_ms:>9.0f}"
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
