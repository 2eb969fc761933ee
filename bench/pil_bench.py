"""Reference figures with PIL for the same work as isp_bench: prints "key value" lines.

Run with Debian's interpreter, which has PIL:
    /usr/bin/python3 bench/pil_bench.py WORK RUNS [SECTION...]
SECTION: decode, collect, png_tile, render, page, export_1x1x2, export_1x4x4, export_1x8x8, export_10x4x4 (default: all).
"""

import os
import shutil
import statistics
import sys
import time

from PIL import Image

LAYOUT_MIN_W, LAYOUT_MIN_H = 600, 500


def put(key, value):
    print(f"{key} {value:.3f}", flush=True)


def timed(runs, body):
    """Median wall time of body() over runs, in ms."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        body()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak():
    with open("/proc/self/clear_refs", "w") as out:
        out.write("5")


def fit(canvas_w, canvas_h, w, h):
    """Displayed size of a w x h image in a canvas, as the preview computes it."""
    layout_w, layout_h = max(canvas_w, LAYOUT_MIN_W), max(canvas_h, LAYOUT_MIN_H)
    scale = min(min(layout_w / w, layout_h / h), 1.0)
    return max(1, int(w * scale)), max(1, int(h * scale))


def opened(path):
    image = Image.open(path)
    image.load()
    return image


def bench_decode(work, runs):
    for key, name in (("decode_jpeg_6000", "big.jpg"), ("decode_png_6000", "big.png"),
                      ("decode_jpeg_4096", "photo.jpg"), ("decode_png_4096", "photo.png")):
        path = os.path.join(work, name)
        put(key + "_ms", timed(runs, lambda: opened(path)))
        reset_peak()
        before = status_kb("VmRSS")
        image = opened(path)
        put(key + "_peak_extra_mb", (status_kb("VmHWM") - before) / 1024)
        del image


def bench_page(work, runs):
    """What showing a photo not seen before costs here: decode and fit to the canvas."""
    path = os.path.join(work, "big.jpg")

    def page():
        image = opened(path)
        image.resize(fit(770, 620, *image.size), Image.LANCZOS)

    put("page_decode_fit_ms", timed(runs, page))


def bench_render(work, runs):
    image = opened(os.path.join(work, "big.jpg"))
    dw, dh = fit(770, 620, *image.size)

    def render(size):
        image.resize(size, Image.LANCZOS).convert("RGBA")

    put("render_first_ms", timed(runs, lambda: render((dw, dh))))
    # This design resamples on every rendering, so "again" costs the same work.
    put("render_again_ms", timed(max(runs, 5), lambda: render((dw, dh))))
    sizes = [fit(760, 610, *image.size), (dw, dh)]
    step = [0]

    def new_size():
        render(sizes[step[0] % 2])
        step[0] += 1

    put("render_new_size_ms", timed(max(runs, 6), new_size))
    put("piece_resize_ms", timed(runs, lambda: image.resize((dw, dh), Image.LANCZOS)))
    small = image.resize((dw, dh), Image.LANCZOS)
    put("piece_rgba_ms", timed(runs, lambda: small.convert("RGBA")))


def folder_bytes(folder):
    total = 0
    for base, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(base, f)) for f in files)
    return total


def bench_export(work, key, names, grid, runs, columns=None, fmt="PNG", quality=None):
    columns = columns or grid
    images = [(os.path.splitext(n)[0], opened(os.path.join(work, n))) for n in names]
    out = os.path.join(work, "out-pil-" + key)
    times, peaks = [], []
    tiles = 0
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        reset_peak()
        start = time.perf_counter()
        tiles = 0
        for stem, image in images:
            w, h = image.size
            folder = os.path.join(out, "split_results_" + stem)
            os.makedirs(folder, exist_ok=True)
            rows = [round(i * h / grid) for i in range(grid + 1)]
            cols = [round(j * w / columns) for j in range(columns + 1)]
            for i in range(grid):
                for j in range(columns):
                    tile = image.crop((cols[j], rows[i], cols[j + 1], rows[i + 1]))
                    ext = {"PNG": "png", "JPEG": "jpg", "WEBP": "webp"}[fmt]
                    path = os.path.join(folder, f"{stem}_split_{i}_{j}.{ext}")
                    if quality is None:
                        tile.save(path, fmt)
                    else:
                        tile.save(path, fmt, quality=quality)
                    tiles += 1
        times.append((time.perf_counter() - start) * 1000)
        peaks.append(status_kb("VmHWM") / 1024)
    put(key + "_ms", statistics.median(times))
    put(key + "_bytes", folder_bytes(out))
    put(key + "_tiles", tiles)
    put(key + "_peak_mb", statistics.median(peaks))
    shutil.rmtree(out, ignore_errors=True)


def bench_png_tile(work, runs):
    """The left tile of big.jpg cut in two, encoded as PNG into memory."""
    import io
    image = opened(os.path.join(work, "big.jpg"))
    tile = image.crop((0, 0, image.width // 2, image.height))
    tile.load()
    size = [0]

    def encode():
        out = io.BytesIO()
        tile.save(out, "PNG")
        size[0] = out.tell()

    put("png_tile_ms", timed(runs, encode))
    put("png_tile_bytes", size[0])


def bench_collect(work, runs):
    folder = os.path.join(work, "many")
    image_ext = (".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp")

    def collect():
        return [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                if n.lower().endswith(image_ext) and os.path.isfile(os.path.join(folder, n))]

    put("collect_10000_ms", timed(runs, collect))


def main():
    work, runs = sys.argv[1], int(sys.argv[2])
    slow = max(1, min(runs, 3))
    ten = [f"ten_{i}.jpg" for i in range(10)]
    ten_runs = int(os.environ.get("BENCH_PIL_TEN_RUNS", "1"))
    sections = {
        "decode": lambda: bench_decode(work, runs),
        "collect": lambda: bench_collect(work, runs),
        "png_tile": lambda: bench_png_tile(work, slow),
        "render": lambda: bench_render(work, runs),
        "page": lambda: bench_page(work, runs),
        "export_1x1x2": lambda: bench_export(work, "export_1x1x2", ["big.jpg"], 1, slow, 2),
        "export_1x4x4": lambda: bench_export(work, "export_1x4x4", ["big.jpg"], 4, slow),
        "export_1x8x8": lambda: bench_export(work, "export_1x8x8", ["big.jpg"], 8, slow),
        "export_10x4x4": lambda: bench_export(work, "export_10x4x4", ten, 4, ten_runs),
        "export_1x4x4_jpeg": lambda: bench_export(work, "export_1x4x4_jpeg", ["big.jpg"], 4, slow,
                                                  fmt="JPEG", quality=90),
        "export_1x4x4_webp": lambda: bench_export(work, "export_1x4x4_webp", ["big.jpg"], 4, slow,
                                                  fmt="WEBP", quality=90),
    }
    put("cores", os.cpu_count())
    for name in sys.argv[3:] or sections:
        sections[name]()


if __name__ == "__main__":
    main()
