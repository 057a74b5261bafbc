"""Hostile documents and data on threads with small stacks: work that grows with the input's depth
(reference chains, nesting, deep bodies) must end in the documented limit, never in a stack overflow,
on a thread of 1 MiB. A crash here takes the whole test process down."""
import json
import os
import threading

import pytest

import lumivore_plainfold as m
from recording_objects import generic_request, generic_response

# The sanitizer build's frames are several times larger (red zones around locals); scripts/sanitize
# sets the factor, so the same depths are checked there against a proportionally larger stack.
STACK = (1 << 20) * int(os.environ.get("LUMIVORE_STACK_FACTOR", "1"))


def on_small_stack(work):
    """Runs `work()` on a thread with a 1 MiB stack; returns its result or raises its exception."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:  # noqa: BLE001 (handed to the caller)
            outcome["error"] = error

    previous = threading.stack_size(STACK)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def document(schema, components=None, version="3.1.0"):
    media = {"application/json": {"schema": schema}}
    doc = {"openapi": version, "info": {"title": "t", "version": "1"},
           "paths": {"/p": {"post": {"requestBody": {"content": media},
                                     "responses": {"200": {"description": "ok", "content": media}}}}}}
    if components:
        doc["components"] = {"schemas": components}
    return doc


def ref(name):
    return {"$ref": f"#/components/schemas/{name}"}


def chain(links, wrap=lambda target: target):
    """s0 -> s1 -> ... -> s<links>, each link `wrap`ped around a reference to the next."""
    components = {f"s{i}": wrap(ref(f"s{i + 1}")) for i in range(links)}
    components[f"s{links}"] = {"type": "integer"}
    return components


def nested_text(depth, inner):
    return '{"items": ' * depth + inner + "}" * depth


def record_and_read(coverage, body):
    coverage.record(generic_request(method="POST", url="http://api.test/p", body=body,
                                    headers={"Content-Type": "application/json"}),
                    generic_response(body=body))
    return coverage.statistic()


def deep_body(depth):
    return ('{"a": ' * depth + "1" + "}" * depth).encode()


@pytest.mark.parametrize("version", ["3.0.3", "3.1.0"])
@pytest.mark.parametrize("links", [250, 5000])
@pytest.mark.parametrize("wrap", [lambda target: target,
                                  lambda target: {"type": "object", "properties": {"a": target}},
                                  lambda target: {"allOf": [target]}], ids=["ref", "property", "allOf"])
def test_reference_chains_load_and_record_on_a_small_stack(version, links, wrap):
    doc = document(ref("s0"), chain(links, wrap), version)
    statistic = on_small_stack(lambda: record_and_read(m.CoverageMap.from_dict(doc), deep_body(120)))
    assert statistic["operations"]["total"] == 1


def test_a_long_reference_cycle_over_a_deep_body():
    # Eight allOf levels per link of a cycle of twenty schemas: the evaluation of a body nested 120
    # deep reaches its depth cap, which fails that branch instead of the thread.
    def link(target):
        inner = {"type": "object", "properties": {"a": target}}
        for _ in range(8):
            inner = {"allOf": [inner]}
        return inner

    components = {f"s{i}": link(ref(f"s{(i + 1) % 20}")) for i in range(20)}
    coverage = m.CoverageMap.from_dict(document(ref("s0"), components))
    on_small_stack(lambda: record_and_read(coverage, deep_body(120)))


def read_everything(coverage):
    coverage.statistic()
    coverage.coverage_gaps()
    coverage.operation_reports()
    coverage.get_schema()
    for report_format in ("html", "json"):
        coverage.generate_report(format=report_format)
    coverage.generate_markdown_report()
    coverage.generate_text_report(width=100)


def test_the_deepest_readable_file_loads_and_reports_on_a_small_stack(tmp_path):
    # The readers stop at 1000 levels: a schema nested almost that deep, and an example value as
    # deep (compiled as a value, rendered in the reports).
    deep_schema = nested_text(985, '{"type": "integer"}')
    deep_example = '{"type": "array", "example": ' + "[" * 985 + "]" * 985 + "}"
    for schema in (deep_schema, deep_example):
        path = tmp_path / "deep.json"
        path.write_text(json.dumps(document({"type": "integer"})).replace('{"type": "integer"}', schema))
        on_small_stack(lambda: read_everything(m.CoverageMap.from_path(str(path), buffering=True)))


def aliased_items_yaml(links, levels=40):
    """A small YAML document whose schema nests `links` anchors of `levels` "items" each, every one
    wrapping an alias of the one before: each link 40 levels deeper for some 400 bytes of text."""
    def wrap(inner):
        return "{items: " * levels + inner + "}" * levels

    anchors = "".join(f"  l{i}: &l{i} {wrap('*l' + str(i - 1) if i else '{type: integer}')}\n" for i in range(links))
    return ("openapi: 3.0.3\ninfo: {title: t, version: '1'}\nx-links:\n" + anchors +
            "paths:\n  /p:\n    post:\n      requestBody: {content: {application/json: {schema: *l" +
            str(links - 1) + "}}}\n      responses: {'200': {description: ok}}\n")


@pytest.mark.parametrize("links, loads", [(24, True), (25, False), (100, False)])
def test_yaml_aliases_count_toward_the_readers_depth_on_a_small_stack(tmp_path, links, loads):
    # The schema sits 7 levels down and each link adds 40: 24 links reach 968 levels once the
    # aliases are expanded, 25 would reach 1008. Past the readers' cap the load fails as for any
    # document nested too deeply, however few bytes spell it.
    path = tmp_path / "aliases.yaml"
    path.write_text(aliased_items_yaml(links))
    body = ("[" * 120 + "]" * 120).encode()

    def load_and_record():
        coverage = m.CoverageMap.from_path(str(path), buffering=True)
        record_and_read(coverage, body)
        read_everything(coverage)

    if loads:
        on_small_stack(load_and_record)
    else:
        with pytest.raises(ValueError, match="nesting deeper than 1000 levels"):
            on_small_stack(load_and_record)


def test_from_dict_stops_at_the_readers_depth_on_a_small_stack():
    def nested(depth):
        value = 1
        for _ in range(depth):
            value = [value]
        return {"openapi": "3.0.0", "paths": {}, "x": value}

    on_small_stack(lambda: m.CoverageMap.from_dict(nested(999)))  # 1000 levels with the document itself
    with pytest.raises(RecursionError, match="^nesting deeper than 1000 levels while converting"):
        on_small_stack(lambda: m.CoverageMap.from_dict(nested(1000)))
    for container in (lambda v: [v], lambda v: (v,), lambda v: {"k": v}):
        value = 1
        for _ in range(20_000):
            value = container(value)
        with pytest.raises(RecursionError):
            on_small_stack(lambda: m.CoverageMap.from_dict({"x": value}))
    looped = []
    looped.append(looped)
    with pytest.raises(RecursionError):
        m.CoverageMap.from_dict({"x": looped})
