"""Writes the benchmark inputs: a 50 MiB CSV, a 20 MiB JSON array and 20 MiB of binaries."""
import json, os, random, struct, sys

out = sys.argv[1]
rnd = random.Random(42)
names = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
with open(os.path.join(out, "csv"), "w") as f:
    f.write("id,timestamp,sensor,value,status,comment\n")
    i = 0
    while f.tell() < 50 * 1048576:
        f.write(f"{i},2024-03-{1 + i % 28:02d}T{i % 24:02d}:{i % 60:02d}:00,{rnd.choice(names)},"
                f"{rnd.gauss(20, 5):.3f},{rnd.choice(['ok', 'warn', 'fail'])},note {rnd.randint(0, 999)}\n")
        i += 1
with open(os.path.join(out, "json"), "w") as f:
    f.write("[")
    i = 0
    while f.tell() < 20 * 1048576:
        if i:
            f.write(",")
        f.write(json.dumps({"id": i, "user": rnd.choice(names), "score": round(rnd.random() * 100, 2),
                            "tags": rnd.sample(names, 2), "active": rnd.random() > 0.3}))
        i += 1
    f.write("]")
with open(os.path.join(out, "binary"), "wb") as f:
    # Mixed binary content: little-endian int32 series, float64 series and some noise.
    n = 0
    while n < 20 * 1048576:
        block = b"".join(struct.pack("<i", 1000 + j * 3 + rnd.randint(0, 5)) for j in range(4096))
        block += b"".join(struct.pack("<d", 1.5 + j * 0.01) for j in range(2048))
        block += rnd.randbytes(4096)
        f.write(block)
        n += len(block)
