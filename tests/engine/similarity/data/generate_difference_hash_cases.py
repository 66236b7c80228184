#!/usr/bin/python3
"""Writes the pictures and expected difference hashes of difference_hash_cases.json.

Run once by hand with Debian's python3-pil; the tests only read the files it writes. The
hash: 8-bit greyscale (ITU-R 601-2 luma), bicubic resize to 9 x 8, bit r*8+c set when pixel
(r, c) is brighter than pixel (r, c+1), bit 0 least significant, 16 lower-case hex digits.
"""
import json
import random
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent


def dhash(image):
    grey = image.convert("L").resize((9, 8), Image.BICUBIC)
    px = grey.load()
    value = 0
    for r in range(8):
        for c in range(8):
            if px[c, r] > px[c + 1, r]:
                value |= 1 << (r * 8 + c)
    return "%016x" % value


def pattern(width, height, seed, channels):
    rng = random.Random(seed)
    rows = []
    for y in range(height):
        for x in range(width):
            base = (x * 255 // max(width - 1, 1) + y * 97) % 256
            rows.append(tuple((base + rng.randrange(-60, 61) * (k + 1)) % 256 for k in range(channels)))
    return rows


def make(mode, width, height, seed):
    if mode == "RGB":
        im = Image.new("RGB", (width, height))
        im.putdata(pattern(width, height, seed, 3))
    elif mode == "RGBA":
        im = Image.new("RGBA", (width, height))
        im.putdata(pattern(width, height, seed, 4))
    elif mode == "L":
        im = Image.new("L", (width, height))
        im.putdata([p[0] for p in pattern(width, height, seed, 1)])
    elif mode == "P":
        rgb = Image.new("RGB", (width, height))
        rgb.putdata(pattern(width, height, seed, 3))
        im = rgb.quantize(colors=40)
    else:
        raise ValueError(mode)
    return im


CASES = [
    ("rgb_shrink", "RGB", 61, 43, 1),
    ("rgb_large", "RGB", 150, 96, 2),
    ("rgb_enlarge", "RGB", 6, 5, 3),
    ("rgba", "RGBA", 50, 37, 4),
    ("palette", "P", 45, 30, 5),
    ("grey", "L", 70, 52, 6),
    ("grey_tall", "L", 12, 90, 7),
]


def main():
    out = []
    for name, mode, width, height, seed in CASES:
        im = make(mode, width, height, seed)
        file_name = "dhash_%s.png" % name
        im.save(HERE / file_name, optimize=True)
        reread = Image.open(HERE / file_name)
        out.append({"file": file_name, "mode": reread.mode, "hash": dhash(reread)})
    (HERE / "difference_hash_cases.json").write_text(json.dumps(out, indent=2) + "\n")


if __name__ == "__main__":
    main()
