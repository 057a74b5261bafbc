"""XML bodies: our XML-to-JSON conversion against xml.etree.ElementTree.fromstring, same run.

bench/cpp/xml_parse.cpp generates a 5 MB catalog document (attributes, references, CDATA, numbers,
wrapped and unwrapped lists) and times:
  convert/plain  xml_to_json without hints
  convert/hints  xml_to_json with the catalog schema's hints (typed text, arrays by schema)
  reader         the pull reader alone
This script has the program write the same bytes to a temporary file, runs it, and times
ElementTree.fromstring on those bytes (expat, building an Element tree; the tree is freed inside
the timed call as our JSON value is). Ratios above 1 mean ours is faster.

Usage: python3 bench/python/xml_parse.py [--binary PATH]
"""

import argparse
import gc
import glob
import json
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find_binary():
    for pattern in ["build*/bench/**/bench_xml_parse", "build*/**/bench_xml_parse"]:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True)):
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return None


def run_cpp(binary):
    """Milliseconds per run: the best of five repetitions."""
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=5"],
                         check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        ms = b["real_time"] * scale[b["time_unit"]]
        best[b["run_name"]] = min(best.get(b["run_name"], float("inf")), ms)
    return best


def best_ms(function, data, rounds=5, min_seconds=0.3):
    """Best per-call time over `rounds` rounds, each repeating the call for at least min_seconds."""
    function(data)  # warm up
    best = float("inf")
    for _ in range(rounds):
        count = 0
        start = time.perf_counter()
        while True:
            function(data)
            count += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds:
                break
        best = min(best, elapsed / count)
    return best * 1e3


def parse_and_free(data):
    ElementTree.fromstring(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/xml_parse.cpp")
    args = parser.parse_args()
    binary = args.binary or find_binary()
    if binary is None:
        sys.exit("xml_parse: benchmark binary not found; build bench_xml_parse or pass --binary")

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "catalog.xml")
        subprocess.run([binary, f"--write_document={path}"], check=True)
        with open(path, "rb") as f:
            data = f.read()

    root = ElementTree.fromstring(data)  # the peer reads the same document completely
    items = root.findall("item")
    if not items or items[1].find("name").text != "Widget 1 & Sons":
        sys.exit("xml_parse: ElementTree read the document differently")

    cpp = run_cpp(binary)
    gc.collect()
    peer = best_ms(parse_and_free, data)
    print(f"document: {len(data) / 1e6:.2f} MB, {len(items)} items; "
          f"peer: xml.etree.ElementTree.fromstring (Python {sys.version.split()[0]}) {peer:.2f} ms")
    print(f"{'ours':<16}{'ms':>9}{'MB/s':>9}{'vs peer':>10}")
    for name in ["convert/plain", "convert/hints", "reader"]:
        ms = cpp[name]
        print(f"{name:<16}{ms:>9.2f}{len(data) / 1e3 / ms:>9.0f}{peer / ms:>9.2f}x")


if __name__ == "__main__":
    main()
