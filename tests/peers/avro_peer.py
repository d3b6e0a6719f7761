#!/usr/bin/env python3
"""Writes Avro object-container fixtures with fastavro: avro_peer.py DIR.

DIR/<name>.avro for each case below and DIR/expected.json:
{"<name>": {"columns": [...], "rows": [...]}} in the reader's value forms
(nested values as compact JSON text, fixed as hex, enums as symbols).
"""
import json
import sys

import fastavro

NODE = {"type": "record", "name": "Node", "namespace": "org.example",
        "fields": [{"name": "v", "type": "int"}, {"name": "next", "type": ["null", "Node"]}]}

MAIN = {
    "type": "record", "name": "Row", "namespace": "org.example",
    "fields": [
        {"name": "id", "type": "long"},
        {"name": "flag", "type": "boolean"},
        {"name": "small", "type": "int"},
        {"name": "f", "type": "float"},
        {"name": "d", "type": "double"},
        {"name": "s", "type": "string"},
        {"name": "maybe", "type": ["null", "string"]},
        {"name": "raw", "type": "bytes"},
        {"name": "when", "type": {"type": "long", "logicalType": "timestamp-millis"}},
        {"name": "colour", "type": {"type": "enum", "name": "Colour", "symbols": ["RED", "GREEN", "BLUE"]}},
        {"name": "tag", "type": {"type": "fixed", "name": "Tag", "size": 4}},
        {"name": "tags", "type": {"type": "array", "items": "string"}},
        {"name": "attrs", "type": {"type": "map", "values": "long"}},
        {"name": "inner", "type": {"type": "record", "name": "Inner", "fields": [
            {"name": "a", "type": "int"}, {"name": "b", "type": "string"}]}},
        {"name": "again", "type": "Inner"},
        {"name": "colour2", "type": "org.example.Colour"},
        {"name": "list", "type": ["null", NODE]},
        {"name": "num", "type": ["int", "double", "string"]},
    ],
}


def rows():
    out = []
    for i in range(5):
        out.append({
            "id": i * 10**12 - 7, "flag": i % 2 == 0, "small": -i, "f": i + 0.5, "d": i / 4, "s": "é\"\n%d" % i,
            "maybe": None if i % 2 else "m%d" % i, "raw": b"ab", "when": 1704067200000 + i,
            "colour": ["RED", "GREEN", "BLUE"][i % 3], "tag": bytes([0xDE, 0xAD, 0xBE, 0xEF]),
            "tags": ["t%d" % k for k in range(i)], "attrs": {"k": i} if i else {},
            "inner": {"a": 1, "b": "x"}, "again": {"a": i, "b": "y"}, "colour2": "BLUE",
            "list": None if i == 0 else {"v": 1, "next": {"v": 2, "next": None}},
            "num": [7, 2.5, "text"][i % 3],
        })
    return out


def expected_row(r):
    def compact(v):
        return json.dumps(v, separators=(",", ":"), ensure_ascii=False)
    return [r["id"], r["flag"], r["small"], r["f"], r["d"], r["s"], r["maybe"], r["raw"].decode(), r["when"],
            r["colour"], r["tag"].hex(), compact(r["tags"]), compact(r["attrs"]), compact(r["inner"]),
            compact(r["again"]), r["colour2"], None if r["list"] is None else compact(r["list"]), r["num"]]


def write(path, schema, records, codec="null", block=1000):
    with open(path, "wb") as f:
        fastavro.writer(f, fastavro.parse_schema(schema), records, codec=codec, sync_interval=block)


def main(d):
    data = rows()
    expected = {}
    columns = [f["name"] for f in MAIN["fields"]]
    for name, codec in (("null", "null"), ("deflate", "deflate")):
        write(f"{d}/{name}.avro", MAIN, data, codec)
        expected[name] = {"columns": columns, "rows": [expected_row(r) for r in data]}
    # Several blocks: a tiny sync interval puts each record in its own block.
    write(f"{d}/blocks.avro", MAIN, data, "deflate", block=1)
    expected["blocks"] = expected["deflate"]
    write(f"{d}/bzip2.avro", {"type": "record", "name": "R", "fields": [{"name": "a", "type": "int"}]},
          [{"a": 1}], "bzip2")
    write(f"{d}/not_record.avro", {"type": "array", "items": "int"}, [[1, 2], [], [3]])
    expected["not_record"] = {"columns": [], "rows": [[], [], []]}
    with open(f"{d}/expected.json", "w") as f:
        json.dump(expected, f, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
