"""Splits a .czl container into its frames, from the format alone: FILE -> OUTDIR/frame_<i>.zl.

Layout (big-endian): 8-byte magic "FENWA-CK", 1-byte version (1), 4-byte chunk count n,
n 8-byte frame sizes, then the n frames back to back. Prints n.
"""
import os
import struct
import sys


def main() -> int:
    path, outdir = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        if f.read(8) != b"FENWA-CK":
            print("bad magic", file=sys.stderr)
            return 2
        (version,) = struct.unpack(">B", f.read(1))
        if version != 1:
            print(f"version {version}", file=sys.stderr)
            return 2
        (count,) = struct.unpack(">I", f.read(4))
        sizes = struct.unpack(f">{count}Q", f.read(8 * count))
        for i, size in enumerate(sizes):
            frame = f.read(size)
            if len(frame) != size:
                print(f"frame {i} truncated", file=sys.stderr)
                return 2
            with open(os.path.join(outdir, f"frame_{i}.zl"), "wb") as out:
                out.write(frame)
        if f.read(1):
            print("trailing bytes", file=sys.stderr)
            return 2
    print(count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
