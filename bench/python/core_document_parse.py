"""Document reading: our JSON and YAML readers against json.loads and PyYAML's CLoader, same run.

Every corpus document of 1 MB or more and a 13 MB one (see bench/cpp/core_document_parse.cpp):
JSON documents are read with read_json against json.loads, the YAML one with read_yaml against
yaml.load(Loader=CLoader). Both sides read the same bytes from memory and free the result within the
timed loop. Times are CPU times (the best of several rounds), so that other work on a shared machine
counts on neither side. The goal printed is 3.5x json.loads for every JSON row.

Usage: python3 bench/python/core_document_parse.py [--binary PATH] [--shared DIR]
PyYAML must be importable for the YAML row, e.g. from a throwaway venv:
  python3 -m venv /tmp/bench-venv && /tmp/bench-venv/bin/python -m pip install pyyaml
  /tmp/bench-venv/bin/python bench/python/core_document_parse.py
"""

import argparse
import json
import os
import sys
import time

from bench_harness import ROOT, best_ms, best_ms_by_name, find_program, report_rows

DOCUMENTS = [
    ("kubernetes", "swagger-2.0/kubernetes/swagger.json", "json"),
    ("stripe", "openapi-3.0/stripe/spec3.json", "json"),
    ("box", "openapi-3.0/box/openapi.json", "json"),
    ("twilio", "openapi-3.0/twilio/twilio_api_v2010.json", "json"),
    ("discord", "openapi-3.1/discord/openapi.json", "json"),
    ("slack", "swagger-2.0/slack-web/slack_web_openapi_v2.json", "json"),
    ("openai", "openapi-3.1/openai/openapi.yaml", "yaml"),
    ("combined", None, "json"),
]
# The 13 MB document: a JSON array of these, in this order (as the C++ benchmark builds it).
COMBINED = ["stripe", "kubernetes", "twilio", "box", "discord"]
JSON_GOAL = 3.5


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/core_document_parse.cpp")
    parser.add_argument("--shared", default=os.path.join(os.path.dirname(ROOT), "shared"),
                        help="the shared directory holding corpora/openapi")
    args = parser.parse_args()
    binary = args.binary or find_program("bench_core_document_parse")
    if binary is None:
        sys.exit("core_document_parse: benchmark binary not found; build bench_core_document_parse or pass --binary")
    try:
        import yaml
        yaml_loader = yaml.CLoader
    except (ImportError, AttributeError):
        yaml = None

    # Milliseconds per read (and per document copy): CPU times, the best of five repetitions.
    cpp = best_ms_by_name(report_rows(binary, 5), clock="cpu_time")
    texts = {}
    for name, path, _ in DOCUMENTS:
        if path is not None:
            with open(os.path.join(args.shared, "corpora", "openapi", path), "rb") as f:
                texts[name] = f.read()
    texts["combined"] = b"[" + b",".join(texts[name] for name in COMBINED) + b"]"
    print(f"{'document':<12}{'MB':>7}{'ours ms':>10}{'peer ms':>10}{'ratio':>9}  {'goal':<16}peer")
    missed = []
    for name, path, kind in DOCUMENTS:
        data = texts[name]
        ours = cpp[f"read/{name}"]
        if kind == "json":
            peer_name = "json.loads"
            peer = best_ms(json.loads, data, min_seconds=0.2, clock=time.process_time)
            ratio = peer / ours
            verdict = "met" if ratio >= JSON_GOAL else "MISSED"
            if ratio < JSON_GOAL:
                missed.append(name)
            print(f"{name:<12}{len(data) / 1e6:>7.2f}{ours:>10.2f}{peer:>10.2f}{ratio:>8.2f}x  "
                  f"{'>=' + str(JSON_GOAL) + 'x ' + verdict:<16}{peer_name}")
            continue
        elif yaml is not None:
            peer_name = "yaml.load(CLoader)"
            peer = best_ms(lambda d: yaml.load(d, Loader=yaml_loader), data, rounds=3, min_seconds=0.2,
                           clock=time.process_time)
        else:
            print(f"{name:<12}{len(data) / 1e6:>7.2f}{ours:>10.2f}{'-':>10}{'-':>9}  PyYAML with CLoader not installed")
            continue
        print(f"{name:<12}{len(data) / 1e6:>7.2f}{ours:>10.2f}{peer:>10.2f}{peer / ours:>8.2f}x  {'':<16}{peer_name}")
    print(f"copying the parsed kubernetes document: {cpp['copy/kubernetes'] * 1e6:.1f} ns")
    print(f"goal: JSON reading >= {JSON_GOAL}x json.loads on every row: "
          + ("met" if not missed else "missed on " + ", ".join(missed)))


if __name__ == "__main__":
    main()
