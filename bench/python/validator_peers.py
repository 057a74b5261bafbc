"""Schema validation: our validator (plain and tracing) against jsonschema-rs and Python's jsonschema.

The inputs are realistic: a component schema of a corpus document (draft 4), with every other
component beside it for its references, and an instance built from the examples that the schemas
carry (every property present, nested objects and arrays of one item, reference cycles cut). Cases:
  object       Box's "File"
  array_10000  an array of 10,000 of those, checked with {"type": "array", "items": ...}
  stripe       Stripe's "invoice", its largest response object
  kubernetes   Kubernetes' apps/v1 "Deployment", references nested many levels deep
Only validation is timed: schemas are compiled and instances parsed before timing on every side.
"tracing" is the validator's own cost (a sink that counts events); "recording" is what a recorded
body pays, with the tracer CoverageMap.record uses planning the counts of a keyword map (no goal).
Times are CPU times, the best of several repetitions. The goal printed: plain validation at least
1.2x as fast as jsonschema-rs on every case, and tracing at most 1.5x plain validation on the object case
and 1.8x on the stripe and array_10000 cases.

Usage: python3 bench/python/validator_peers.py [--binary PATH] [--peers-python PATH]
  --prepare DIR   only write schema.json, array_schema.json, instance.json and array.json to DIR
The peers need a CPython with jsonschema and jsonschema-rs; none has a free-threaded wheel, so they
run in a throwaway venv of the machine's regular python3, for example:
  python3 -m venv /tmp/lumivore-peers && /tmp/lumivore-peers/bin/pip install jsonschema jsonschema-rs
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from bench_harness import ROOT, best_ms_by_name, find_program, report_rows

OPENAPI = os.path.join(ROOT, "..", "shared", "corpora", "openapi")
ARRAY_LENGTH = 10_000
GOAL = 1.2
# tracing against plain validation, per case
TRACE_GOALS = {"object": 1.5, "stripe": 1.8, "array_10000": 1.8}
# case -> (document, where its definitions are, definition, whether the instance is an array of it)
CASES = {
    "object": ("openapi-3.0/box/openapi.json", ("components", "schemas"), "File", False),
    "array_10000": ("openapi-3.0/box/openapi.json", ("components", "schemas"), "File", True),
    "stripe": ("openapi-3.0/stripe/spec3.json", ("components", "schemas"), "invoice", False),
    "kubernetes": ("swagger-2.0/kubernetes/swagger.json", ("definitions",), "io.k8s.api.apps.v1.Deployment", False),
}

# ------------------------------------------------------------------ input


FORMAT_SAMPLES = {"date-time": "2024-05-01T12:00:00Z", "date": "2024-05-01", "uri": "https://example.com/x",
                  "email": "someone@example.com", "uuid": "123e4567-e89b-12d3-a456-426614174000"}


def build_instance(schema, components, seen=()):
    """A value that the schema accepts, from its examples; references are followed once per path."""
    if not isinstance(schema, dict):
        return None
    if "$ref" in schema:
        name = schema["$ref"].rsplit("/", 1)[-1]
        if name in seen:
            return None
        return build_instance(components[name], components, seen + (name,))
    if "example" in schema and schema.get("type") not in ("object", "array"):
        return schema["example"]
    if "enum" in schema:
        return schema["enum"][0]
    result = None
    for part in schema.get("allOf", []):
        value = build_instance(part, components, seen)
        if isinstance(value, dict) and isinstance(result, dict):
            result.update(value)
        elif value is not None and result is None:
            result = value
    for key in ("anyOf", "oneOf"):
        if key in schema and result is None:
            result = build_instance(schema[key][0], components, seen)
    kind = schema.get("type")
    if kind == "object" or "properties" in schema:
        result = result if isinstance(result, dict) else {}
        for name, sub in schema.get("properties", {}).items():
            value = build_instance(sub, components, seen)
            if value is not None:
                result[name] = value
        for name in schema.get("required", []):
            result.setdefault(name, "text")  # required but not declared (the corpus has such)
        return result
    if kind == "array":
        item = build_instance(schema.get("items", {}), components, seen)
        return [] if item is None else [item]
    if result is not None:
        return result
    if "example" in schema:
        return schema["example"]
    if kind == "string" and schema.get("format") in FORMAT_SAMPLES:
        return FORMAT_SAMPLES[schema["format"]]
    return {"string": "text", "integer": 1, "number": 1.5, "boolean": True}.get(kind)


def prepare(directory):
    """Writes <case>.schema.json and <case>.instance.json for every case."""
    os.makedirs(directory, exist_ok=True)
    for case, (document, where, name, as_array) in CASES.items():
        with open(os.path.join(OPENAPI, document), encoding="utf-8") as f:
            definitions = json.load(f)
        for key in where:
            definitions = definitions[key]
        ref = {"$ref": "#/" + "/".join(where) + "/" + name}
        holder = definitions
        for key in reversed(where):
            holder = {key: holder}
        schema = dict(holder, **({"type": "array", "items": ref} if as_array else ref))
        instance = build_instance(definitions[name], definitions)
        if as_array:
            instance = [instance] * ARRAY_LENGTH
        for suffix, value in (("schema", schema), ("instance", instance)):
            with open(os.path.join(directory, f"{case}.{suffix}.json"), "w", encoding="utf-8") as f:
                json.dump(value, f)


# ------------------------------------------------------------------ runs

PEER_SCRIPT = r"""
import json, sys, time
import jsonschema, jsonschema_rs
directory = sys.argv[1]
load = lambda name: json.load(open(directory + "/" + name, encoding="utf-8"))
cases = [(name, load(name + ".schema.json"), load(name + ".instance.json"), loops)
         for name, loops in (("object", 2000), ("array_10000", 3), ("stripe", 2000), ("kubernetes", 2000))]
out = {}
for name, schema, instance, loops in cases:
    rs = jsonschema_rs.Draft4Validator(schema)
    py = jsonschema.Draft4Validator(schema)
    assert rs.is_valid(instance), "jsonschema-rs refuses the instance"
    assert py.is_valid(instance), "jsonschema refuses the instance"
    for label, check, n in (("jsonschema-rs", rs.is_valid, loops), ("jsonschema", py.is_valid, max(1, loops // 50))):
        best = float("inf")
        for _ in range(5):
            start = time.process_time()
            for _ in range(n):
                check(instance)
            best = min(best, (time.process_time() - start) / n)
        out[f"{label}/{name}"] = best * 1e9
print(json.dumps(out))
"""


def run_cpp(binary, directory):
    """CPU nanoseconds per validation of each benchmark ("Plain/<case>", "Tracing/<case>",
    "Recording/<case>"), the best of three."""
    rows = report_rows(binary, 3, env=dict(os.environ, LUMIVORE_VALIDATOR_BENCH_DIR=directory))
    return {name.replace("BM_", ""): ms * 1e6 for name, ms in best_ms_by_name(rows, clock="cpu_time").items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--peers-python", default="/tmp/lumivore-peers/bin/python")
    parser.add_argument("--prepare")
    args = parser.parse_args()
    if args.prepare:
        prepare(args.prepare)
        return 0
    binary = args.binary or find_program("bench_validator_bench*")
    if binary is None:
        sys.exit("bench_validator_bench not found; build it first")
    with tempfile.TemporaryDirectory() as directory:
        prepare(directory)
        ours = run_cpp(binary, directory)
        peers = json.loads(subprocess.run([args.peers_python, "-c", PEER_SCRIPT, directory], check=True,
                                          capture_output=True, text=True).stdout)
    version = subprocess.run([args.peers_python, "-c", "import sys, jsonschema_rs; print(sys.version.split()[0], "
                              "sys._is_gil_enabled() if hasattr(sys, '_is_gil_enabled') else True)"],
                             check=True, capture_output=True, text=True).stdout.split()
    print(f"peers on Python {version[0]} (GIL enabled: {version[1]}): jsonschema-rs has no free-threaded wheel")
    print(f"{'case':<14} {'plain':>12} {'tracing':>12} {'recording':>12} {'jsonschema-rs':>14} {'jsonschema':>12}   "
          f"{'rs/plain':>8} {'trace/plain':>11} {'record/plain':>12}  goal")
    missed = []
    for case in CASES:
        plain = ours[f"Plain/{case}"]
        traced = ours[f"Tracing/{case}"]
        recorded = ours.get(f"Recording/{case}")  # absent from builds older than that case
        rs = peers[f"jsonschema-rs/{case}"]
        py = peers[f"jsonschema/{case}"]
        met = rs / plain >= GOAL
        if not met:
            missed.append(case)
        recorded_us = f"{recorded / 1e3:>10.2f}us" if recorded else f"{'-':>12}"
        recorded_ratio = f"{recorded / plain:>12.2f}" if recorded else f"{'-':>12}"
        print(f"{case:<14} {plain / 1e3:>10.2f}us {traced / 1e3:>10.2f}us {recorded_us} {rs / 1e3:>12.2f}us "
              f"{py / 1e3:>10.2f}us   {rs / plain:>8.2f} {traced / plain:>11.2f} {recorded_ratio}  "
              f">={GOAL}x {'met' if met else 'MISSED'}")
    print(f"goal: plain validation >= {GOAL}x jsonschema-rs on every case: "
          + ("met" if not missed else "missed on " + ", ".join(missed)))
    for case, goal in TRACE_GOALS.items():
        trace_ratio = ours[f"Tracing/{case}"] / ours[f"Plain/{case}"]
        print(f"goal: tracing <= {goal}x plain on the {case} case: {trace_ratio:.2f}x, "
              + ("met" if trace_ratio <= goal else "MISSED"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
