#!/usr/bin/env python3
"""Writes Arrow IPC fixtures with pyarrow: arrow_peer.py DIR.

DIR/types.arrow     every supported type, nested columns between them, three batches (2, 0, 5 rows)
DIR/empty.arrow     a schema and no record batches
DIR/zstd.arrow      compressed record batches (must be refused)
DIR/dictionary.arrow  a dictionary-encoded column (must be refused)
DIR/expected.json   {"columns": [...], "rows": [...]} for types.arrow in the reader's value forms
"""
import datetime as dt
import json
import sys

import pyarrow as pa
import pyarrow.ipc as ipc

EPOCH = dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)


def ts_text(ms):
    t = EPOCH + dt.timedelta(milliseconds=ms)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def main(d):
    n = 7
    i8 = [-1, 127, None, -128, 0, 5, 6]
    u8 = [255, 0, 1, None, 2, 3, 4]
    u64 = [2**64 - 1, 2**63, 5, None, 0, 1, 2]
    strings = ["", "abc", None, "é\"\n", "x", "y", "z"]
    d32 = [19723, 0, -1, None, 1, 2, 3]
    d64 = [-1, 1704067200000, None, 86400000 * 2 - 1, 0, 0, 0]
    ts_s = [1704067200, 0, None, -1, 1, 2, 3]
    ts_ns = [1704067200123456789, None, 0, -1, 1, 2, 3]
    cols = {
        "i8": pa.array(i8, pa.int8()),
        "u8": pa.array(u8, pa.uint8()),
        "i16": pa.array([-300, 300, 0, 1, 2, 3, None], pa.int16()),
        "u16": pa.array([65535, 0, 1, 2, 3, 4, 5], pa.uint16()),
        "i32": pa.array([-2**31, 2**31 - 1, 0, None, 1, 2, 3], pa.int32()),
        "u32": pa.array([2**32 - 1, 0, 1, 2, 3, 4, None], pa.uint32()),
        "i64": pa.array([-2**63, 2**63 - 1, None, 0, 1, 2, 3], pa.int64()),
        "u64": pa.array(u64, pa.uint64()),
        "list": pa.array([[1], None, [], [2, 3], [4], [5], [6]], pa.list_(pa.int32())),
        "f16": pa.array([1.5, -2.0, None, 0.0, 65504.0, 0.25, 3.0], pa.float16()),
        "f32": pa.array([0.5, -1.25, None, 3.0, 0.0, 1.0, 2.0], pa.float32()),
        "f64": pa.array([0.1, 1e300, None, -0.0, 2.5, 3.5, 4.5], pa.float64()),
        "struct": pa.array([{"a": 1, "s": "x"}] * 6 + [None], pa.struct([("a", pa.int64()), ("s", pa.string())])),
        "s": pa.array(strings, pa.string()),
        "null": pa.array([None] * n, pa.null()),
        "ls": pa.array(["L", None, "", "large", "a", "b", "c"], pa.large_string()),
        "bin": pa.array([b"abc", b"", None, b"d", b"e", b"f", b"g"], pa.binary()),
        "map": pa.array([[("k", 1)]] * n, pa.map_(pa.string(), pa.int32())),
        "b": pa.array([True, False, None, True, True, False, True], pa.bool_()),
        "fsl": pa.array([[1, 2]] * n, pa.list_(pa.int8(), 2)),
        "d32": pa.array(d32, pa.date32()),
        "d64": pa.array(d64, pa.date64()),
        "ts_s": pa.array(ts_s, pa.timestamp("s")),
        "ts_ms": pa.array([1704067200123, None, 0, 1, 2, 3, 4], pa.timestamp("ms", tz="Europe/Oslo")),
        "ts_us": pa.array([1704067200123999, None, 0, -1500, 2, 3, 4], pa.timestamp("us")),
        "ts_ns": pa.array(ts_ns, pa.timestamp("ns")),
        "dec": pa.array([1, 2, 3, 4, 5, 6, 7], pa.decimal128(10, 2)),
        "tail": pa.array(list(range(100, 107)), pa.int64()),
    }
    table = pa.table(cols)
    with ipc.new_file(f"{d}/types.arrow", table.schema) as w:
        w.write_batch(table.slice(0, 2).to_batches()[0])
        w.write_batch(table.slice(2, 0).to_batches(max_chunksize=None)[0] if table.slice(2, 0).to_batches() else
                      pa.RecordBatch.from_pylist([], schema=table.schema))
        w.write_batch(pa.concat_tables([table.slice(2, 5)]).combine_chunks().to_batches()[0])

    def date_text(days):
        day = dt.date(1970, 1, 1) + dt.timedelta(days=days)
        return "%d-%02d-%02d" % (day.year, day.month, day.day)

    def trunc_div(a, b):
        q = abs(a) // abs(b)
        return q if (a >= 0) == (b >= 0) else -q

    rows = []
    for i in range(n):
        def v(name):
            return cols[name][i].as_py()
        u = v("u64")
        rows.append([
            v("i8"), v("u8"), v("i16"), v("u16"), v("i32"), v("u32"), v("i64"),
            None if u is None else (str(u) if u > 2**63 - 1 else u),
            "[…]", v("f16"), v("f32"), v("f64"), "{…}", v("s"), "{…}", v("ls"),
            None if v("bin") is None else v("bin").decode(), "{…}", v("b"), "[…]",
            None if d32[i] is None else date_text(d32[i]),
            None if d64[i] is None else date_text(trunc_div(d64[i], 86400000)),
            None if ts_s[i] is None else ts_text(ts_s[i] * 1000),
            None if cols["ts_ms"][i].value is None else ts_text(cols["ts_ms"][i].value),
            None if cols["ts_us"][i].value is None else ts_text(trunc_div(cols["ts_us"][i].value, 1000)),
            None if ts_ns[i] is None else ts_text(trunc_div(ts_ns[i], 1000000)),
            "{…}", v("tail"),
        ])
    with open(f"{d}/expected.json", "w") as f:
        json.dump({"columns": table.column_names, "rows": rows}, f, ensure_ascii=False)

    with ipc.new_file(f"{d}/empty.arrow", pa.schema([("a", pa.int32()), ("b", pa.string())])):
        pass
    small = pa.table({"x": list(range(100)), "y": ["v%d" % i for i in range(100)]})
    with ipc.new_file(f"{d}/zstd.arrow", small.schema, options=ipc.IpcWriteOptions(compression="zstd")) as w:
        w.write_table(small)
    dict_table = pa.table({"id": [1, 2, 3], "kind": pa.array(["a", "b", "a"]).dictionary_encode()})
    with ipc.new_file(f"{d}/dictionary.arrow", dict_table.schema) as w:
        w.write_table(dict_table)


if __name__ == "__main__":
    main(sys.argv[1])
