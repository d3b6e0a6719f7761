"""Decodes OpenZL frames with the openzl Python bindings: each FILE becomes FILE.out."""
import sys

from openzl import ext


def main() -> int:
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            frame = f.read()
        outputs = ext.DCtx().decompress(frame)
        data = b"".join(bytes(o.content.as_bytes()) if hasattr(o.content, "as_bytes") else bytes(o.content) for o in outputs)
        with open(path + ".out", "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
