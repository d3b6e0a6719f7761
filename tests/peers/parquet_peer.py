#!/usr/bin/env python3
"""Parquet peer for the conversion tests.

read PATH        print the file as pyarrow and DuckDB see it (JSON):
                 {"pyarrow": {"columns": [[name, type]], "rows": [[...]]}, "duckdb": {...}}
write DIR        write the fixture files the reader tests read, plus DIR/expected.json
"""
import json
import math
import sys


def plain(v):
    if isinstance(v, float) and (math.isnan(v) or math.isinf(v)):
        return repr(v)
    if isinstance(v, bytes):
        return v.hex()
    if hasattr(v, "isoformat"):
        return v.isoformat()
    return v


def read(path):
    import duckdb
    import pyarrow.parquet as pq

    table = pq.read_table(path)
    out = {"pyarrow": {
        "columns": [[f.name, str(f.type)] for f in table.schema],
        "rows": [[plain(v) for v in row.values()] for row in table.to_pylist()],
    }}
    con = duckdb.connect()
    con.execute("SET threads TO 1")
    try:
        rel = con.execute("SELECT * FROM read_parquet(?)", [path])
        cols = [[d[0], str(d[1])] for d in rel.description]
        out["duckdb"] = {"columns": cols, "rows": [[plain(v) for v in r] for r in rel.fetchall()]}
    except duckdb.Error as e:
        out["duckdb"] = {"error": str(e)}
    json.dump(out, sys.stdout)


def write(directory):
    import datetime
    import decimal

    import duckdb
    import pyarrow as pa
    import pyarrow.parquet as pq

    n = 3000
    table = pa.table({
        "b": pa.array([None if i % 7 == 0 else i % 3 == 0 for i in range(n)], pa.bool_()),
        "i32": pa.array([None if i % 5 == 0 else i - 1500 for i in range(n)], pa.int32()),
        "i64": pa.array([i * 1000003 - 2**40 for i in range(n)], pa.int64()),
        "f32": pa.array([None if i % 11 == 0 else i / 4 for i in range(n)], pa.float32()),
        "f64": pa.array([None if i % 13 == 0 else i / 3 for i in range(n)], pa.float64()),
        "s": pa.array([None if i % 17 == 0 else "row %d é" % i for i in range(n)], pa.string()),
        "req": pa.array(["r%d" % i for i in range(n)], pa.string()),
    }, schema=pa.schema([
        pa.field("b", pa.bool_()), pa.field("i32", pa.int32()), pa.field("i64", pa.int64()),
        pa.field("f32", pa.float32()), pa.field("f64", pa.float64()), pa.field("s", pa.string()),
        pa.field("req", pa.string(), nullable=False)]))
    expected = [[plain(v) for v in row.values()] for row in table.to_pylist()]
    # Several row groups and several pages per chunk, both data page versions.
    pq.write_table(table, f"{directory}/pyarrow_plain.parquet", compression="none", use_dictionary=False,
                   row_group_size=1000, data_page_size=2048)
    pq.write_table(table, f"{directory}/pyarrow_v2.parquet", compression="none", use_dictionary=False,
                   data_page_version="2.0", data_page_size=4096)
    pq.write_table(table, f"{directory}/pyarrow_snappy.parquet")
    pq.write_table(table, f"{directory}/pyarrow_dictionary.parquet", compression="none", use_dictionary=True)
    nested = pa.table({"id": [1, 2], "tags": [["a"], ["b", "c"]]})
    pq.write_table(nested, f"{directory}/pyarrow_nested.parquet", compression="none", use_dictionary=False)

    con = duckdb.connect()
    con.execute("SET threads TO 1")
    con.register("t", table)
    con.execute(f"COPY (SELECT i64, f64, s FROM t) TO '{directory}/duckdb_plain.parquet' "
                "(FORMAT parquet, COMPRESSION uncompressed, DICTIONARY_SIZE_LIMIT 1)")
    con.execute(f"COPY (SELECT i64, s FROM t) TO '{directory}/duckdb_snappy.parquet' (FORMAT parquet)")
    # Logical types over plain physical ones.
    logical = pa.table({
        "u64": pa.array([2**64 - 1, 5, None], pa.uint64()),
        "u32": pa.array([2**32 - 1, 0, 7], pa.uint32()),
        "u8": pa.array([255, 1, None], pa.uint8()),
        "dec": pa.array([decimal.Decimal("12.34"), decimal.Decimal("-0.05"), None], pa.decimal128(5, 2)),
        "wide": pa.array([decimal.Decimal("-12345678901234567890.123456789"), decimal.Decimal("0"),
                          decimal.Decimal("1E-9")], pa.decimal128(38, 9)),
        "whole": pa.array([decimal.Decimal("-99999999999999999999"), decimal.Decimal("42"), None],
                          pa.decimal128(20, 0)),
        "h": pa.array([1.5, -2.0, None], pa.float16()),
        "d": pa.array([datetime.date(2024, 1, 5), None, datetime.date(1970, 1, 1)], pa.date32()),
        "ts": pa.array([datetime.datetime(2024, 1, 5, 1, 2, 3), None, datetime.datetime(1970, 1, 1)],
                       pa.timestamp("ms")),
    })
    pq.write_table(logical, f"{directory}/pyarrow_logical.parquet", compression="none", use_dictionary=False)
    # Decimals with more digits than a double holds, as fixed-length bytes and as integers.
    D = decimal.Decimal
    money = pa.table({
        "d18": pa.array([D("1234567890123456.78"), D("-9999999999999999.99"), None], pa.decimal128(18, 2)),
        "d38": pa.array([D("9" * 28 + "." + "9" * 10), D("-0.0000000001"), D("0")], pa.decimal128(38, 10)),
        "d76": pa.array([D("-1.00000000000000000001"), D("9" * 56 + "." + "9" * 20), None], pa.decimal256(76, 20)),
        "d9": pa.array([D("-9999999.99"), D("0.01"), D("1")], pa.decimal128(9, 2)),
    })
    pq.write_table(money, f"{directory}/pyarrow_decimal_bytes.parquet", compression="none", use_dictionary=False)
    pq.write_table(money, f"{directory}/pyarrow_decimal_ints.parquet", compression="none", use_dictionary=False,
                   store_decimal_as_integer=True)
    con.execute(f"COPY (SELECT 12.34::DECIMAL(4,2) AS d4, (-123456789.123)::DECIMAL(18,3) AS d18, "
                f"18446744073709551615::UBIGINT AS ub, 1.5::DECIMAL(30,5) AS d30, 4000000000::UINTEGER AS ui) "
                f"TO '{directory}/duckdb_logical.parquet' (FORMAT parquet, COMPRESSION uncompressed)")
    with open(f"{directory}/expected.json", "w") as f:
        json.dump({"columns": table.column_names, "rows": expected}, f)


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
