#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: small files of every kind each target reads.

Usage: make_corpus.py OUTPUT_DIR   (makes OUTPUT_DIR/bmp, OUTPUT_DIR/image, OUTPUT_DIR/header, OUTPUT_DIR/drop,
OUTPUT_DIR/json)
"""
import io
import os
import struct
import sys

from PIL import Image


def bmp(width, height, bits, compression, pixels, header=40, masks=(), palette=b""):
    if header == 12:
        dib = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        dib = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                          len(pixels), 2835, 2835, len(palette) // 4, 0)
        dib += b"".join(struct.pack("<I", m) for m in masks)
        dib = dib.ljust(header if header > 40 else len(dib), b"\0")
    offset = 14 + len(dib) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + dib + palette + pixels


def bmp_seeds():
    grey16 = b"".join(bytes((i * 16, i * 16, i * 16, 0)) for i in range(16))
    yield "rgb24.bmp", bmp(3, 2, 24, 0, bytes(range(24)))
    yield "core24.bmp", bmp(3, 2, 24, 0, bytes(range(24)), header=12)
    yield "pal4.bmp", bmp(5, 3, 4, 0, bytes(range(12)), palette=grey16)
    yield "pal1.bmp", bmp(9, 2, 1, 0, b"\xAA\x80\0\0\x55\x00\0\0", palette=grey16[:8])
    yield "bf16.bmp", bmp(2, 2, 16, 3, bytes(range(8)), masks=(0xF800, 0x07E0, 0x001F))
    yield "v5rgba.bmp", bmp(2, 2, 32, 3, bytes(range(16)), header=124,
                            masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    yield "v2alpha.bmp", bmp(2, 2, 32, 6, bytes(range(16)), header=52,
                             masks=(0xFF0000, 0xFF00, 0xFF))
    yield "topdown.bmp", bmp(2, -2, 24, 0, bytes(range(16)))
    yield "rle8.bmp", bmp(7, 3, 8, 1, bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 1, 2, 6,
                                             0, 0, 9, 7, 0, 1]), palette=grey16)
    yield "rle4.bmp", bmp(6, 2, 4, 2, bytes([5, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 1]),
                          palette=grey16)


def image_seeds():
    rgba = Image.new("RGBA", (7, 5))
    rgba.putdata([(x * 30, y * 50, 128, 255 - x * 20) for y in range(5) for x in range(7)])
    for name, image, options in [
        ("rgb.png", rgba.convert("RGB"), {}),
        ("rgba.png", rgba, {}),
        ("grey.png", rgba.convert("L"), {}),
        ("palette.png", rgba.convert("P"), {}),
        ("interlaced.png", rgba, {"interlace": 1}),
        ("rgb.jpg", rgba.convert("RGB"), {"quality": 80}),
        ("progressive.jpg", rgba.convert("RGB"), {"progressive": True}),
        # Full-size chroma: decoded a component on each thread.
        ("progressive444.jpg", rgba.convert("RGB"), {"progressive": True, "subsampling": 0}),
        ("grey.jpg", rgba.convert("L"), {}),
        ("rgb.gif", rgba.convert("P"), {}),
        ("rgba.webp", rgba, {"lossless": True}),
        ("rgb.webp", rgba.convert("RGB"), {"quality": 50}),
    ]:
        out = io.BytesIO()
        image.save(out, format={"jpg": "JPEG"}.get(name[-3:], name.rsplit(".", 1)[1].upper()),
                   **options)
        yield name, out.getvalue()
    # 16 bits a channel, by hand: PIL writes no 16-bit RGB PNG.
    grey16 = Image.new("I;16", (3, 2))
    grey16.putdata([0, 1000, 20000, 40000, 60000, 65535])
    out = io.BytesIO()
    grey16.save(out, format="PNG")
    yield "grey16.png", out.getvalue()
    yield from bmp_seeds()


def jpeg_bands_seeds():
    rgb = Image.new("RGB", (83, 61))
    rgb.putdata([((x * 37) % 256, (y * 53) % 256, (x * y) % 256) for y in range(61) for x in range(83)])
    for name, image, options in [
        ("420.jpg", rgb, {"quality": 90}),
        ("444.jpg", rgb, {"quality": 95, "subsampling": 0}),
        ("422.jpg", rgb, {"quality": 70, "subsampling": 1}),
        ("optimized.jpg", rgb, {"quality": 85, "optimize": True}),
        ("grey.jpg", rgb.convert("L"), {"quality": 90}),
        ("progressive.jpg", rgb, {"quality": 90, "progressive": True}),
        ("progressive444.jpg", rgb, {"quality": 95, "subsampling": 0, "progressive": True}),
        ("progressive_grey.jpg", rgb.convert("L"), {"quality": 80, "progressive": True}),
    ]:
        out = io.BytesIO()
        image.save(out, format="JPEG", **options)
        yield name, out.getvalue()


def header_seeds():
    yield from image_seeds()
    frame = Image.new("P", (40, 30))
    out = io.BytesIO()
    frame.save(out, format="GIF")
    gif = out.getvalue()
    # Logical screens larger and smaller than the only frame.
    yield "screen_big.gif", gif[:6] + struct.pack("<HH", 80, 60) + gif[10:]
    yield "screen_small.gif", gif[:6] + struct.pack("<HH", 10, 5) + gif[10:]
    out = io.BytesIO()
    Image.new("CMYK", (9, 7)).save(out, format="JPEG")
    jpeg = out.getvalue()
    # Application segments and stray bytes before the frame header.
    yield "segments.jpg", jpeg[:2] + (b"\xff\xe9\x01\x00" + bytes(254)) * 3 + b"ab" + jpeg[2:]


def drop_seeds():
    for name, text in [
        ("posix.txt", "\0/home/u/pics/a.png\n{/tmp/my pics/b.png}\n/tmp/pics/\n"),
        ("uris.txt", "\0file:///tmp/%E5%9B%BE.png\nfile://localhost/tmp/a%20b.png\nfile:///x%00y\n"),
        ("windows.txt", "\1C:/My Pictures/a.png\nfile:///C:/b%20c.jpg\n{{C:/d.png}}\n"),
        ("odd.txt", "\0\u3000/tmp/a.png\u00a0\n%zz%4%FF%41\nFILE:///a\n{}\n }{\n"),
    ]:
        yield name, text.encode("utf-8")


def json_seeds():
    for name, text in [
        ("project.json", '{"format_version": 1, "images": [{"path": "a/图.png", "width": 640,'
         ' "lines": [{"axis": "h", "position": 0.1, "gap": 0, "color": "#FF0000"}]}]}'),
        ("escapes.json", '["\\u00e9\\ud83d\\ude00\\n\\"", -0.5e-3, 1E+2, true, false, null, {}]'),
        ("nested.json", "[" * 60 + "]" * 60),
        ("bad.json", '{"a": 1,, "a": 01, "\\ud800"}'),
    ]:
        yield name, text.encode("utf-8")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for target, seeds in [("bmp", bmp_seeds()), ("image", image_seeds()),
                          ("header", header_seeds()), ("drop", drop_seeds()), ("json", json_seeds()),
                          ("jpeg_bands", jpeg_bands_seeds())]:
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


main()
