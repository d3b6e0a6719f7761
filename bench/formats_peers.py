#!/usr/bin/env python3
"""pyarrow and DuckDB, one thread each, on the formats benchmark's stages: formats_peers.py CSV OUT_DIR."""
import os
import sys
import time

import duckdb
import pyarrow as pa
import pyarrow.csv as pcsv
import pyarrow.parquet as pq

csv_path, out = sys.argv[1], sys.argv[2]
size = os.path.getsize(csv_path)
pa.set_cpu_count(1)
pa.set_io_thread_count(1)


def report(stage, seconds, output=None):
    extra = "" if output is None else ", output %.1f MiB" % (os.path.getsize(output) / 1048576)
    print("%-26s %9.1f MiB/s  (%.2f s%s)" % (stage, size / 1048576 / seconds, seconds, extra))


t = time.perf_counter()
table = pcsv.read_csv(csv_path, read_options=pcsv.ReadOptions(use_threads=False))
report("pyarrow csv parse", time.perf_counter() - t)
t = time.perf_counter()
pq.write_table(table, f"{out}/pyarrow.parquet", compression="none", use_dictionary=False)
report("pyarrow parquet write", time.perf_counter() - t, f"{out}/pyarrow.parquet")

con = duckdb.connect()
con.execute("SET threads TO 1")
con.execute("SET preserve_insertion_order TO true")
t = time.perf_counter()
con.execute(f"CREATE TABLE t AS SELECT * FROM read_csv('{csv_path}')")
report("duckdb csv parse", time.perf_counter() - t)
t = time.perf_counter()
con.execute(f"COPY t TO '{out}/duckdb.ndjson' (FORMAT json)")
report("duckdb ndjson write", time.perf_counter() - t, f"{out}/duckdb.ndjson")
t = time.perf_counter()
con.execute(f"COPY t TO '{out}/duckdb.parquet' (FORMAT parquet, COMPRESSION uncompressed)")
report("duckdb parquet write", time.perf_counter() - t, f"{out}/duckdb.parquet")
