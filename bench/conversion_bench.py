#!/usr/bin/env python3
"""CSV to Parquet and CSV to NDJSON through ConversionEngine (build/conversion_probe) beside DuckDB on
one thread and pyarrow, on the same generated files in the same run: MB/s of input (by wall time),
CPU seconds and peak RSS.

  .venv-peers/bin/python bench/conversion_bench.py [build dir] [sizes in MiB, default 210,2048] [inputs]

inputs: "uniform" (every row alike, every note quoted), "mixed" (ints, floats, short strings, dates,
5 % blank cells, 3 % quoted notes) or both, comma-separated (the default).
"""
import os
import sys
import tempfile

from conversion_common import UNIFORM_HEADER, measure, uniform_csv_block

build = sys.argv[1] if len(sys.argv) > 1 else "build"
sizes = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "210,2048").split(",")]
inputs = (sys.argv[3] if len(sys.argv) > 3 else "uniform,mixed").split(",")
probe = os.path.join(build, "conversion_probe")
py = sys.executable


def write_blocks(path, header, block, mib):
    with open(path, "wb") as f:
        f.write(header)
        while f.tell() < mib << 20:
            f.write(block)


def generate_uniform(path, mib):
    write_blocks(path, UNIFORM_HEADER, uniform_csv_block(), mib)


def generate_mixed(path, mib):
    import random
    rnd = random.Random(7)
    words = ["alpha", "beta", "gamma", "delta", "north", "south", "red", "blue", "Smith", "Jones"]

    def blank(text):
        return "" if rnd.random() < 0.05 else text

    rows = []
    for i in range(50000):
        note = (f"\"{rnd.choice(words)}, {rnd.choice(words)} \"\"{i}\"\"\"" if rnd.random() < 0.03
                else rnd.choice(words))
        rows.append(",".join([
            blank(str(rnd.randint(-10**6, 10**9))),
            blank(f"{rnd.uniform(-1000, 100000):.{rnd.randint(1, 4)}f}"),
            blank(f"{rnd.choice(words)} {rnd.randint(0, 999)}"),
            blank(f"{rnd.randint(1990, 2030)}-{rnd.randint(1, 12):02d}-{rnd.randint(1, 28):02d}"),
            blank(str(rnd.randint(0, 99))),
            blank(note),
        ]) + "\n")
    write_blocks(path, b"id,amount,label,day,count,note\n", "".join(rows).encode(), mib)


GENERATORS = {"uniform": generate_uniform, "mixed": generate_mixed}


DUCK = ("import duckdb,sys\nc=duckdb.connect()\nc.execute('SET threads TO 1')\n"
        "c.execute(\"COPY (SELECT * FROM read_csv_auto(?)) TO '%s' (FORMAT %s)\" , [sys.argv[1]])\n")
ARROW = ("import sys,pyarrow.csv as pc,pyarrow.parquet as pq,pyarrow as pa\npa.set_cpu_count(1);pa.set_io_thread_count(1)\n"
         "r=pc.open_csv(sys.argv[1], read_options=pc.ReadOptions(use_threads=False))\n"
         "w=None\nfor b in r:\n  w=w or pq.ParquetWriter(sys.argv[2], b.schema)\n  w.write_batch(b)\nw.close()\n")

with tempfile.TemporaryDirectory(prefix="fenwa_bench_") as d:
    for kind in inputs:
        print(f"\n{kind} input")
        print(f"{'input':>8} {'conversion':<16} {'tool':<22} {'MB/s':>8} {'CPU s':>7} {'peak RSS MiB':>13}")
        for mib in sizes:
            src = os.path.join(d, f"in{mib}.csv")
            GENERATORS[kind](src, mib)
            mb = os.path.getsize(src) / 1e6
            cases = [("csvToParquet", ".parquet", "PARQUET"), ("csvToNdjson", ".ndjson", "JSON")]
            for op, ext, duck in cases:
                if op == "csvToParquet" or mib >= 1024:
                    out = os.path.join(d, "out" + ext)
                    figures = []
                    t, rss, cpu = measure([probe, op, src, out])
                    figures.append(("ConversionEngine", t, rss, cpu))
                    os.remove(out)
                    t, rss, cpu = measure([py, "-c", DUCK % (out, duck), src])
                    figures.append(("DuckDB (1 thread)", t, rss, cpu))
                    os.remove(out)
                    if op == "csvToParquet":
                        t, rss, cpu = measure([py, "-c", ARROW, src, out])
                        figures.append(("pyarrow (1 thread)", t, rss, cpu))
                        os.remove(out)
                    for tool, t, rss, cpu in figures:
                        print(f"{mib:>6}Mi {op:<16} {tool:<22} {mb / t:>8.1f} {cpu:>7.1f} {rss:>13}")
                    ours = figures[0][1]
                    print(f"{'':>8} {'':<16} {'time ratio ours/DuckDB':<22} {ours / figures[1][1]:>8.2f}")
                    sys.stdout.flush()
            os.remove(src)
