"""Reads conversion outputs with independent readers and prints them as one JSON object.

Arguments: files. .csv and .tsv are read with the csv module, .json with json, .ndjson line by
line, .parquet with pyarrow (column names and types, and rows; DuckDB must agree on the rows).
"""
import csv
import io
import json
import math
import sys

import duckdb
import pyarrow.parquet as pq


def plain(v):
    if isinstance(v, float) and not math.isfinite(v):
        return str(v)
    return v


def read(path):
    if path.endswith(".csv") or path.endswith(".tsv"):
        with open(path, newline="", encoding="utf-8") as f:
            return [row for row in csv.reader(f, delimiter="\t" if path.endswith(".tsv") else ",")]
    if path.endswith(".ndjson"):
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    if path.endswith(".json"):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    if path.endswith(".parquet"):
        t = pq.read_table(path)
        rows = [[plain(v) for v in r.values()] for r in t.to_pylist()]
        if t.num_columns:
            con = duckdb.connect()
            con.execute("SET threads TO 1")
            duck = [list(r) for r in con.execute("SELECT * FROM read_parquet(?)", [path]).fetchall()]
            if duck != rows:
                raise SystemExit(f"duckdb disagrees on {path}: {duck} vs {rows}")
        return {"columns": [[f.name, str(f.type)] for f in t.schema], "rows": rows}
    raise SystemExit(f"unknown output {path}")


print(json.dumps({p: read(p) for p in sys.argv[1:]}))
