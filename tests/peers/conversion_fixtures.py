"""Writes the binary fixtures of the converter tests (Parquet, Avro, Arrow IPC) into a folder."""
import decimal
import sys

import duckdb
import fastavro
import pyarrow as pa
import pyarrow.ipc as ipc
import pyarrow.parquet as pq

out = sys.argv[1]

table = pa.table({
    "n": pa.array([1, None], pa.int64()),
    "s": pa.array(["x\r\ny", "z"], pa.string()),
    "f": pa.array([1.5, 2.0], pa.float64()),
    "b": pa.array([True, False], pa.bool_()),
})
empty = table.slice(0, 0)


def parquet(t, name):
    pq.write_table(t, f"{out}/{name}", compression="none", use_dictionary=False, data_page_version="1.0",
                   write_statistics=False)


def arrow(t, name):
    with ipc.new_file(f"{out}/{name}", t.schema) as w:
        if t.num_rows:
            w.write_table(t)


def avro(rows, name):
    schema = fastavro.parse_schema({
        "type": "record", "name": "Row",
        "fields": [{"name": "n", "type": ["null", "long"]}, {"name": "s", "type": "string"},
                   {"name": "f", "type": "double"}, {"name": "b", "type": "boolean"}]})
    with open(f"{out}/{name}", "wb") as f:
        fastavro.writer(f, schema, rows, codec="null")


parquet(table, "values.parquet")
arrow(table, "values.arrow")
arrow(empty, "empty.arrow")
avro(table.to_pylist(), "values.avro")
avro([], "empty.avro")

# One value that is not UTF-8 text in the third row: Avro bytes holding a
# decimal, Parquet and Arrow binary columns.
with open(f"{out}/malformed.avro", "wb") as f:
    fastavro.writer(f, fastavro.parse_schema({
        "type": "record", "name": "Payment",
        "fields": [{"name": "id", "type": "long"},
                   {"name": "amount", "type": {"type": "bytes", "logicalType": "decimal", "precision": 9, "scale": 2}}]}),
        [{"id": 1, "amount": decimal.Decimal("0.65")}, {"id": 2, "amount": decimal.Decimal("0.66")},
         {"id": 3, "amount": decimal.Decimal("12.34")}], codec="null")
binary = pa.table({"id": pa.array([1, 2, 3], pa.int64()), "blob": pa.array([b"ok", None, b"\xff\xfe"], pa.binary())})
parquet(binary, "malformed.parquet")
arrow(binary, "malformed.arrow")

# Columns without rows as other writers store them: pyarrow's defaults (Snappy
# and an empty dictionary page), pyarrow without dictionary (chunks that hold
# no page), DuckDB (no row group).
pq.write_table(empty, f"{out}/norows_pyarrow_dictionary.parquet")
pq.write_table(empty, f"{out}/norows_pyarrow.parquet", compression="none", use_dictionary=False)
con = duckdb.connect()
con.execute("SET threads TO 1")
con.register("empty", empty)
con.execute(f"COPY (SELECT * FROM empty) TO '{out}/norows_duckdb.parquet' (FORMAT parquet)")
