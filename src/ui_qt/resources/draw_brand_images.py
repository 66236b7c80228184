#!/usr/bin/env python3
"""Draws the program's own images, app.png (the application icon) and brand_logo.png (the brand
image from which the sidebar's round seal is cut), with nothing but the standard library.

Run by hand when the pictures change (the build never runs it):

    python3 src/ui_qt/resources/draw_brand_images.py

Shapes are signed distance functions; a pixel's coverage is its distance clamped to one pixel,
which gives antialiased edges without supersampling.
"""
import math
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent

NAVY = (0x16, 0x3E, 0x98)
BLUE = (0x0F, 0x57, 0xB8)
WHITE = (0xFF, 0xFF, 0xFF)
GREEN = (0x2D, 0xBB, 0x7D)
LINE = (0xC8, 0xD5, 0xE5)


def rounded_rect(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def ring(px, py, cx, cy, r, width):
    return abs(math.hypot(px - cx, py - cy) - r) - width / 2


def capsule(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - width / 2


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def mix(colour_a, colour_b, t):
    return tuple(a + (b - a) * t for a, b in zip(colour_a, colour_b))


def over(dst, colour, alpha):
    """Source-over of a straight-alpha colour onto a straight-alpha pixel (r, g, b, a), all 0-255."""
    if alpha <= 0:
        return dst
    r, g, b, a = dst
    da = a / 255
    out_a = alpha + da * (1 - alpha)
    if out_a <= 0:
        return (0, 0, 0, 0)
    out = [(c * alpha + d * da * (1 - alpha)) / out_a for c, d in zip(colour, (r, g, b))]
    return (*out, out_a * 255)


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(max(0, min(255, round(v))) for v in pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    path.write_bytes(png)


def draw(width, height, shade):
    pixels = []
    for y in range(height):
        for x in range(width):
            pixels.append(shade(x + 0.5, y + 0.5))
    return pixels


def app_icon(px, py):
    """A document with a check mark on the brand's blue tile."""
    pixel = (0, 0, 0, 0)
    pixel = over(pixel, mix(NAVY, BLUE, py / 256), coverage(rounded_rect(px, py, 8, 8, 248, 248, 56)))
    pixel = over(pixel, WHITE, coverage(rounded_rect(px, py, 72, 44, 184, 212, 14)))
    for y, x1 in ((84, 152), (108, 160), (132, 124)):
        pixel = over(pixel, LINE, coverage(capsule(px, py, 96, y, x1, y, 10)))
    pixel = over(pixel, WHITE, coverage(circle(px, py, 160, 164, 50)))
    pixel = over(pixel, GREEN, coverage(circle(px, py, 160, 164, 44)))
    check = min(capsule(px, py, 138, 164, 154, 180, 11), capsule(px, py, 154, 180, 184, 148, 11))
    return over(pixel, WHITE, coverage(check))


# The seal's centre and radius sit inside the square that brand_seal_pixmap cuts from a 512 by 512
# picture: side round(512 * 0.56) = 287 at (113, 67), so its centre is (256.5, 210.5).
SEAL_X, SEAL_Y, SEAL_R = 256.5, 210.5, 138


def brand_logo(px, py):
    """A round seal (ring, a stylised T and three dots) above a word-mark bar."""
    pixel = (0, 0, 0, 0)
    pixel = over(pixel, mix(NAVY, BLUE, (py - 70) / 280), coverage(circle(px, py, SEAL_X, SEAL_Y, SEAL_R)))
    pixel = over(pixel, WHITE, coverage(ring(px, py, SEAL_X, SEAL_Y, 116, 5)))
    letter = min(capsule(px, py, 206, 168, 307, 168, 24), capsule(px, py, SEAL_X, 168, SEAL_X, 262, 24))
    pixel = over(pixel, WHITE, coverage(letter))
    for dx in (-34, 0, 34):
        pixel = over(pixel, WHITE, coverage(circle(px, py, SEAL_X + dx, 298, 7)))
    pixel = over(pixel, NAVY, coverage(rounded_rect(px, py, 146, 392, 367, 420, 14)))
    return over(pixel, LINE, coverage(rounded_rect(px, py, 186, 436, 327, 452, 8)))


def main():
    write_png(HERE / "app.png", 256, 256, draw(256, 256, app_icon))
    write_png(HERE / "brand_logo.png", 512, 512, draw(512, 512, brand_logo))


if __name__ == "__main__":
    main()
