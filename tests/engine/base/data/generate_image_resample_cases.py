#!/usr/bin/python3
"""Writes image_resample_cases.json: pixels resized by the reference imaging library.

Run once by hand with Debian's python3-pil; the tests only read the file it writes.
"""
import json
import random
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
FILTERS = {"bicubic": Image.BICUBIC, "lanczos": Image.LANCZOS}


def source(mode, width, height, seed):
    rng = random.Random(seed)
    channels = len(mode)
    im = Image.new(mode, (width, height))
    data = [tuple(rng.randrange(256) for _ in range(channels)) for _ in range(width * height)]
    im.putdata([d[0] for d in data] if channels == 1 else data)
    return im


def flat(im):
    out = []
    for p in im.getdata():
        out.extend(p if isinstance(p, tuple) else (p,))
    return out


CASES = [
    ("L", 13, 7, 1, 5, 4, "lanczos"),
    ("L", 13, 7, 1, 5, 4, "bicubic"),
    ("L", 6, 5, 2, 17, 9, "bicubic"),
    ("L", 6, 5, 2, 17, 9, "lanczos"),
    ("RGB", 31, 3, 3, 7, 3, "lanczos"),
    ("RGB", 4, 30, 4, 4, 11, "bicubic"),
]


def main():
    out = []
    for mode, w, h, seed, tw, th, name in CASES:
        im = source(mode, w, h, seed)
        out.append({"channels": len(mode), "width": w, "height": h, "pixels": flat(im), "filter": name,
                    "target_width": tw, "target_height": th, "expected": flat(im.resize((tw, th), FILTERS[name]))})
    (HERE / "image_resample_cases.json").write_text(json.dumps(out) + "\n")


if __name__ == "__main__":
    main()
