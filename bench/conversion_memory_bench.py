#!/usr/bin/env python3
"""Peak memory of conversions by source kind, through ConversionEngine (build/conversion_probe) beside
DuckDB on one thread and pyarrow on the same generated files in the same run: MB/s of input (by wall
time), CPU seconds and peak RSS of each process.

  .venv-peers/bin/python bench/conversion_memory_bench.py [build dir] [parts, default typed,threshold,xml]

parts, comma-separated:
  typed      Parquet and Arrow IPC sources of FENWA_BENCH_TYPED_GIB GiB (default 4), written by pyarrow
             uncompressed, to CSV and to NDJSON (JSON for Arrow, which has no NDJSON kind); the goal:
             within 1 GiB peak RSS.
  threshold  CSV and NDJSON sources of 199 and 201 MiB, either side of the 200 MiB line between the
             converters that hold the source and the streaming ones.
  xml        an XML source of FENWA_BENCH_XML_MIB MiB (default 1024): its preview and its conversions to
             CSV and NDJSON. Neither DuckDB nor pyarrow reads XML; Python's iterparse is shown as a reference.

Inputs are generated under FENWA_BENCH_SCRATCH (default the temporary folder) and deleted as soon as
their part is measured; so is every output. A part needs about its input and one output of free space.
"""
import os
import subprocess
import sys
import tempfile

from conversion_common import UNIFORM_HEADER, measure, uniform_csv_block

build = sys.argv[1] if len(sys.argv) > 1 else "build"
parts = (sys.argv[2] if len(sys.argv) > 2 else "typed,threshold,xml").split(",")
typed_gib = float(os.environ.get("FENWA_BENCH_TYPED_GIB", "4"))
xml_mib = int(os.environ.get("FENWA_BENCH_XML_MIB", "1024"))
scratch = os.environ.get("FENWA_BENCH_SCRATCH", tempfile.gettempdir())
probe = os.path.abspath(os.path.join(build, "conversion_probe"))
py = sys.executable


HEAD = f"{'input':>9} {'conversion':<18} {'tool':<26} {'MB/s':>8} {'CPU s':>7} {'peak RSS MiB':>13}"


def row(size_label, what, tool, mb, figures):
    t, rss, cpu = figures
    print(f"{size_label:>9} {what:<18} {tool:<26} {mb / t:>8.1f} {cpu:>7.1f} {rss:>13}")
    sys.stdout.flush()


def remove(path):
    if os.path.isdir(path):
        for name in os.listdir(path):
            os.remove(os.path.join(path, name))
        os.rmdir(path)
    elif os.path.exists(path):
        os.remove(path)


def run_cases(d, src, size_label, cases):
    """cases: (what, [(tool, command or None when the tool has no such conversion)]); out is d/out."""
    mb = os.path.getsize(src) / 1e6
    for what, tools in cases:
        for tool, cmd in tools:
            out = os.path.join(d, "out")
            if cmd is None:
                print(f"{size_label:>9} {what:<18} {tool:<26} {'—':>8}")
                continue
            row(size_label, what, tool, mb, measure(cmd(out)))
            remove(out)


# --- typed sources ------------------------------------------------------------

def typed_table(pa, n, first):
    ids = pa.array(range(first, first + n), pa.int64())
    return pa.table({
        "id": ids,
        "name": pa.array([f"name {i % 977}" for i in range(first, first + n)]),
        "amount": pa.array([i * 0.25 for i in range(n)], pa.float64()),
        "flag": pa.array([i % 3 == 0 for i in range(n)]),
        "day": pa.array([f"2024-0{1 + i % 9}-1{i % 10}" for i in range(n)]),
        "note": pa.array([f"quoted, \"{i}\"" for i in range(n)]),
    })


def write_typed(path, kind, gib):
    import pyarrow as pa
    import pyarrow.ipc as ipc
    import pyarrow.parquet as pq
    n = 1_000_000
    target = int(gib * (1 << 30))
    t = typed_table(pa, n, 0)
    if kind == "parquet":
        w = pq.ParquetWriter(path, t.schema, compression="none", use_dictionary=False)
        write = lambda table: w.write_table(table, row_group_size=n)
    else:
        w = ipc.new_file(path, t.schema)
        write = lambda table: w.write_table(table, max_chunksize=n)
    k = 0
    while k == 0 or os.path.getsize(path) < target:
        write(t.set_column(0, "id", pa.array(range(k * n, (k + 1) * n), pa.int64())))
        k += 1
    w.close()
    return k * n


DUCK_PARQUET = ("import duckdb,sys\nc=duckdb.connect()\nc.execute('SET threads TO 1')\n"
                "c.execute(\"COPY (SELECT * FROM read_parquet(?)) TO '\" + sys.argv[2] + \"' (FORMAT \" + sys.argv[3] + \")\", [sys.argv[1]])\n")
DUCK_ARROW = ("import duckdb,sys,pyarrow as pa,pyarrow.ipc as ipc\nc=duckdb.connect()\nc.execute('SET threads TO 1')\n"
              "f=ipc.open_file(pa.memory_map(sys.argv[1]))\n"
              "batches=pa.RecordBatchReader.from_batches(f.schema,(f.get_batch(i) for i in range(f.num_record_batches)))\n"
              "c.execute(\"COPY (SELECT * FROM batches) TO '\" + sys.argv[2] + \"' (FORMAT \" + sys.argv[3] + \")\")\n")
ARROW_CSV = ("import sys,pyarrow as pa,pyarrow.csv as pc,pyarrow.parquet as pq,pyarrow.ipc as ipc\n"
             "pa.set_cpu_count(1);pa.set_io_thread_count(1)\n"
             "if sys.argv[1].endswith('.parquet'):\n"
             "  f=pq.ParquetFile(sys.argv[1]);schema=f.schema_arrow;batches=f.iter_batches(batch_size=65536,use_threads=False)\n"
             "else:\n"
             "  f=ipc.open_file(pa.memory_map(sys.argv[1]));schema=f.schema\n"
             "  batches=(f.get_batch(i) for i in range(f.num_record_batches))\n"
             "with pc.CSVWriter(sys.argv[2],schema) as w:\n"
             "  for b in batches: w.write_batch(b)\n")


def typed_part(d):
    print(f"\nParquet and Arrow IPC sources of {typed_gib:g} GiB (goal: within 1 GiB peak RSS)")
    print(HEAD)
    # Arrow IPC sources have no NDJSON kind: their JSON target (an array, written as it is read) stands in.
    for kind, ext, ours, records, duck_records in (("parquet", ".parquet", "parquet", "Ndjson", "JSON"),
                                                   ("arrow", ".arrow", "arrow", "Json", "JSON, ARRAY true")):
        src = os.path.join(d, "in" + ext)
        # Written by a process of its own: a child forked from a large bench would count its pages as its peak.
        rows = int(subprocess.run([py, __file__, "--write-typed", src, kind, str(typed_gib)], check=True,
                                  stdout=subprocess.PIPE).stdout)
        label = f"{os.path.getsize(src) / (1 << 30):.1f}Gi"
        print(f"{'':>9} ({kind}: {rows:,} rows)")
        duck = DUCK_PARQUET if kind == "parquet" else DUCK_ARROW
        cases = [
            (f"{ours}ToCsv", [("ConversionEngine", lambda out, op=f"{ours}ToCsv": [probe, op, src, out]),
                              ("DuckDB (1 thread)", lambda out: [py, "-c", duck, src, out, "CSV"]),
                              ("pyarrow (1 thread)", lambda out: [py, "-c", ARROW_CSV, src, out])]),
            (f"{ours}To{records}", [("ConversionEngine", lambda out, op=f"{ours}To{records}": [probe, op, src, out]),
                                    ("DuckDB (1 thread)", lambda out: [py, "-c", duck, src, out, duck_records]),
                                    ("pyarrow (no JSON writer)", None)]),
        ]
        run_cases(d, src, label, cases)
        os.remove(src)


# --- either side of the threshold -----------------------------------------------

def write_to_size(path, head, block, nbytes):
    """head, then block again and again, cut after the last whole line that fits in nbytes."""
    with open(path, "wb") as f:
        f.write(head)
        while f.tell() + len(block) <= nbytes:
            f.write(block)
        lines = block[: nbytes - f.tell()]
        f.write(lines[: lines.rfind(b"\n") + 1])


def write_csv(path, nbytes):
    write_to_size(path, UNIFORM_HEADER, uniform_csv_block(), nbytes)


def write_ndjson(path, nbytes):
    block = "".join(
        f'{{"id":{i * 7919 % 1000003},"amount":{i * 0.25:.2f},"name":"name {i % 977}","flag":{"true" if i % 3 else "false"},'
        f'"day":"2024-0{1 + i % 9}-1{i % 10}"}}\n' for i in range(20000)).encode()
    write_to_size(path, b"", block, nbytes)


DUCK_TEXT = ("import duckdb,sys\nc=duckdb.connect()\nc.execute('SET threads TO 1')\n"
             "src=\"read_csv_auto(?)\" if sys.argv[1].endswith('.csv') else \"read_json_auto(?)\"\n"
             "c.execute(\"COPY (SELECT * FROM \" + src + \") TO '\" + sys.argv[2] + \"' (FORMAT \" + sys.argv[3] + \")\", [sys.argv[1]])\n")
ARROW_TEXT = ("import sys,pyarrow as pa,pyarrow.csv as pc,pyarrow.json as pj,pyarrow.parquet as pq\n"
              "pa.set_cpu_count(1);pa.set_io_thread_count(1)\n"
              "if sys.argv[1].endswith('.csv'):\n"
              "  r=pc.open_csv(sys.argv[1],read_options=pc.ReadOptions(use_threads=False))\n"
              "else:\n"
              "  r=pj.open_json(sys.argv[1],read_options=pj.ReadOptions(use_threads=False))\n"
              "w=None\n"
              "for b in r:\n"
              "  w=w or (pq.ParquetWriter(sys.argv[2],b.schema) if sys.argv[3]=='PARQUET' else pc.CSVWriter(sys.argv[2],b.schema))\n"
              "  w.write_batch(b)\n"
              "w.close()\n")


def threshold_part(d):
    print("\nCSV and NDJSON either side of the 200 MiB threshold (below: the source is held; from 200 MiB: streamed)")
    print(HEAD)
    for ext, writer, conversions in ((".csv", write_csv, (("csvToParquet", "PARQUET"), ("csvToNdjson", "JSON"))),
                                     (".ndjson", write_ndjson, (("ndjsonToCsv", "CSV"), ("ndjsonToParquet", "PARQUET")))):
        for mib in (199, 201):
            src = os.path.join(d, f"in{mib}{ext}")
            writer(src, mib << 20)
            cases = []
            for op, duck in conversions:
                tools = [("ConversionEngine", lambda out, op=op: [probe, op, src, out]),
                         ("DuckDB (1 thread)", lambda out, duck=duck: [py, "-c", DUCK_TEXT, src, out, duck])]
                if duck != "JSON":
                    tools.append(("pyarrow (1 thread)", lambda out, duck=duck: [py, "-c", ARROW_TEXT, src, out, duck]))
                else:
                    tools.append(("pyarrow (no JSON writer)", None))
                cases.append((op, tools))
            run_cases(d, src, f"{mib}Mi", cases)
            os.remove(src)


# --- XML ------------------------------------------------------------------------

ITERPARSE = ("import sys,csv,xml.etree.ElementTree as ET\n"
             "w=csv.writer(open(sys.argv[2],'w',newline=''))\nhead=None\ndepth=0\n"
             "for ev,el in ET.iterparse(sys.argv[1],events=('start','end')):\n"
             "  if ev=='start': depth+=1; continue\n"
             "  depth-=1\n"
             "  if depth==1:\n"
             "    cells=dict(el.attrib); cells.update((c.tag,c.text or '') for c in el)\n"
             "    if head is None: head=list(cells); w.writerow(head)\n"
             "    w.writerow([cells.get(k,'') for k in head]); el.clear()\n")


def xml_part(d):
    print(f"\nXML source of {xml_mib} MiB: preview and conversion (DuckDB and pyarrow read no XML)")
    print(HEAD)
    src = os.path.join(d, "in.xml")
    block = "".join(f'<row id="{i}"><name>n &amp; {i % 97}</name><v>{i * 7}</v><note>quoted, "{i}"</note></row>\n'
                    for i in range(10000)).encode()
    with open(src, "wb") as f:
        f.write(b"<rows>\n")
        while f.tell() < xml_mib << 20:
            f.write(block)
        f.write(b"</rows>\n")
    cases = [("preview", [("ConversionEngine", lambda out: [probe, "--preview", src, "xml"])]),
             ("xmlToCsv", [("ConversionEngine", lambda out: [probe, "xmlToCsv", src, out]),
                           ("Python iterparse (ref.)", lambda out: [py, "-c", ITERPARSE, src, out])]),
             ("xmlToNdjson", [("ConversionEngine", lambda out: [probe, "xmlToNdjson", src, out])])]
    run_cases(d, src, f"{xml_mib}Mi", cases)
    os.remove(src)


PARTS = {"typed": typed_part, "threshold": threshold_part, "xml": xml_part}

if sys.argv[1:2] == ["--write-typed"]:
    print(write_typed(sys.argv[2], sys.argv[3], float(sys.argv[4])))
    sys.exit(0)

with tempfile.TemporaryDirectory(prefix="fenwa_bench_", dir=scratch) as d:
    for part in parts:
        PARTS[part](d)
