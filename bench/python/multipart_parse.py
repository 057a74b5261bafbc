"""Multipart parsing: our C++ pull parser against Python's email parser, in the same run.

Both sides split the same 10 MB multipart/form-data body of 1,000 parts (the recipe is the one in
bench/cpp/multipart_parse.cpp; the script checks size and FNV-1a hash against the C++ run's counters).
Each side reads every part's name, file name, content type and content:
  ours    MultipartParser::next_part over the borrowed body (no copies of part contents)
  Python  email.parser.BytesParser().parsebytes on the body behind a Content-Type header, then
          get_param("name"/"filename", header="content-disposition"), get_content_type() and
          get_payload() of each part
The email parser builds a full message tree and copies every payload, so it does more than ours;
it is the standard library's multipart reader, the peer a Python implementation would reach for.

Usage: python3 bench/python/multipart_parse.py [--binary PATH]
The binary is the Google Benchmark program built from bench/cpp/multipart_parse.cpp; without --binary
it is looked for under build*/ in the repository.
"""

import argparse
import email.parser
import sys

from bench_harness import best_ms, find_program, report_rows, row_ms

PARTS = 1000
LINES_PER_PART = 125
BOUNDARY = "----lumivoreBenchBoundary7MA4YWxkTrZu0gW"
PLAIN_LINE = "lorem ipsum dolor sit amet, consectetur adipiscing elit -- sed do eiu"
NEAR_MISS_LINE = "near miss: ------lumivoreBenchBound and --lumivore in the content xxx"


def bench_body():
    out = []
    for i in range(PARTS):
        out.append(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"field{i}\"")
        if i % 10 == 0:
            out.append(f"; filename=\"file{i}.txt\"")
        out.append("\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n")
        for j in range(LINES_PER_PART):
            out.append(f"{i:04d}:{j:03d} {NEAR_MISS_LINE if j % 25 == 24 else PLAIN_LINE}\r\n")
    out.append(f"--{BOUNDARY}--\r\n")
    return "".join(out).encode("ascii")


def fnv1a(data):
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def run_cpp(binary):
    """Milliseconds per parse (best of five repetitions) and the counters of the body it parsed."""
    best, counters = float("inf"), {}
    for b in report_rows(binary, 5):
        if b.get("run_type") != "iteration":
            continue
        best = min(best, row_ms(b))
        counters = {"bytes": int(b["bytes"]), "fnv1a": int(b["fnv1a"])}
    return best, counters


def parse_with_email(body):
    message = b"Content-Type: multipart/form-data; boundary=" + BOUNDARY.encode() + b"\r\n\r\n" + body
    parts = email.parser.BytesParser().parsebytes(message).get_payload()
    seen = []
    for part in parts:
        seen.append((part.get_param("name", header="content-disposition"),
                     part.get_param("filename", header="content-disposition"),
                     part.get_content_type(),
                     part.get_payload()))
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", help="the benchmark program built from bench/cpp/multipart_parse.cpp")
    args = parser.parse_args()
    binary = args.binary or find_program("bench_multipart_parse")
    if binary is None:
        sys.exit("multipart_parse: benchmark binary not found; build bench/cpp/multipart_parse.cpp or pass --binary")

    body = bench_body()
    seen = parse_with_email(body)
    assert len(seen) == PARTS and seen[10][0] == "field10" and seen[10][1] == "file10.txt", "email parse"
    assert seen[0][3].startswith("0000:000 lorem") and len(seen[0][3]) == LINES_PER_PART * 80 - 2, "email payload"

    cpp_ms, counters = run_cpp(binary)
    if counters != {"bytes": len(body), "fnv1a": fnv1a(body)}:
        sys.exit(f"multipart_parse: the C++ body differs from ours: {counters} vs {len(body)} bytes")
    py_ms = best_ms(parse_with_email, body)

    mb = len(body) / 1e6
    print(f"body: {mb:.1f} MB, {PARTS} parts; Python {sys.version.split()[0]}")
    print(f"{'parser':<24}{'ms/parse':>10}{'MB/s':>10}")
    print(f"{'C++ MultipartParser':<24}{cpp_ms:>10.2f}{mb / cpp_ms * 1e3:>10.0f}")
    print(f"{'Python email.parser':<24}{py_ms:>10.2f}{mb / py_ms * 1e3:>10.0f}")
    print(f"ratio (Python / C++): {py_ms / cpp_ms:.0f}x")


if __name__ == "__main__":
    main()
