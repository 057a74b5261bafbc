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
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from bench_harness import best_ms, best_ms_by_name, find_program, report_rows


def parse_and_free(data):
    ElementTree.fromstring(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/xml_parse.cpp")
    args = parser.parse_args()
    binary = args.binary or find_program("bench_xml_parse")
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

    cpp = best_ms_by_name(report_rows(binary, 5))  # milliseconds per run, the best of five repetitions
    gc.collect()
    peer = best_ms(parse_and_free, data, min_seconds=0.3)
    print(f"document: {len(data) / 1e6:.2f} MB, {len(items)} items; "
          f"peer: xml.etree.ElementTree.fromstring (Python {sys.version.split()[0]}) {peer:.2f} ms")
    print(f"{'ours':<16}{'ms':>9}{'MB/s':>9}{'vs peer':>10}")
    for name in ["convert/plain", "convert/hints", "reader"]:
        ms = cpp[name]
        print(f"{name:<16}{ms:>9.2f}{len(data) / 1e3 / ms:>9.0f}{peer / ms:>9.2f}x")


if __name__ == "__main__":
    main()
