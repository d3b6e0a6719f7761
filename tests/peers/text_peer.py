#!/usr/bin/env python3
"""Python's csv module as an independent CSV peer.

csv-read    CSV text on stdin -> JSON list of rows on stdout
csv-write   JSON list of rows on stdin -> CSV text (minimal quoting, CR LF) on stdout
csv-read-each  JSON list of CSV texts on stdin -> JSON list of each text's rows on stdout
"""
import csv
import io
import json
import sys


def main(command):
    data = sys.stdin.buffer.read().decode("utf-8")
    if command == "csv-read":
        rows = list(csv.reader(io.StringIO(data, newline="")))
        sys.stdout.write(json.dumps(rows, ensure_ascii=False))
    elif command == "csv-read-each":
        rows = [list(csv.reader(io.StringIO(text, newline=""))) for text in json.loads(data)]
        sys.stdout.write(json.dumps(rows, ensure_ascii=False))
    elif command == "csv-write":
        out = io.StringIO(newline="")
        csv.writer(out, lineterminator="\r\n").writerows(json.loads(data))
        sys.stdout.buffer.write(out.getvalue().encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1])
