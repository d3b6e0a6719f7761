#!/usr/bin/env python3
"""Writes a CSV of about SIZE MiB (default 200) for the formats benchmark: formats_gen.py PATH [SIZE]."""
import random
import sys

path = sys.argv[1]
target = int(sys.argv[2] if len(sys.argv) > 2 else 200) * 1048576
rng = random.Random(42)
cities = ["Oslo", "Lagos", "Lima", "Kyoto", "Zürich", "São Paulo", "Cairo", "Perth"]
words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "lambda"]
with open(path, "w", encoding="utf-8", newline="") as f:
    f.write("id,name,price,qty,active,day,city,score,comment\r\n")
    written, i, chunk = 0, 0, []
    while written < target:
        comment = " ".join(rng.choice(words) for _ in range(rng.randint(1, 4)))
        if i % 10 == 0:
            comment = '"%s, %s ""quoted"""' % (comment, rng.choice(words))
        line = "%d,%s %d,%.2f,%d,%s,2024-%02d-%02d,%s,%.6f,%s\r\n" % (
            i, rng.choice(words).title(), i % 997, rng.random() * 1000, rng.randint(0, 500),
            "true" if rng.random() < 0.5 else "false", rng.randint(1, 12), rng.randint(1, 28),
            rng.choice(cities), rng.gauss(0, 1), comment)
        chunk.append(line)
        i += 1
        if len(chunk) == 10000:
            s = "".join(chunk)
            f.write(s)
            written += len(s.encode("utf-8"))
            chunk = []
    f.write("".join(chunk))
