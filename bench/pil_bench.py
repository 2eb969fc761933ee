"""Reference figures with PIL for the same work as isp_bench: prints "key value" lines.

Run with Debian's interpreter, which has PIL:
    /usr/bin/python3 bench/pil_bench.py WORK RUNS [SECTION...]
SECTION: decode, collect, png_tile, render, page, first_view, export_1x1x2, export_1x4x4,
    export_1x8x8, export_10x4x4 (default: all).
"""

import os
import shutil
import statistics
import subprocess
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


def bench_first_view(work, runs):
    """The 24 MP JPEG decoded and fitted into the canvas of the program's first-view figure."""
    path = os.path.join(work, "big.jpg")

    def view():
        image = opened(path)
        image.resize(fit(1000, 667, *image.size), Image.LANCZOS).convert("RGBA")

    put("first_view_decode_fit_ms", timed(runs, view))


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


def bench_export(work, key, names, grid, runs, columns=None, fmt="PNG", quality=None, folder=None):
    columns = columns or grid
    images = [(os.path.splitext(n)[0], opened(os.path.join(work, n))) for n in names]
    out = os.path.join(work, "out-pil-" + (folder or key))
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


def bench_export_side_by_side(work, key, names, grid):
    """PIL's export of several images in one process takes the sum of its exports of each: with
    a core for each image, each runs in a process of its own, pinned to its core, all at once, and
    the figures are their sums (their largest peak)."""
    cores = os.cpu_count() or 1
    if cores < len(names) + 1:
        bench_export(work, key, names, grid, 1)
        return
    processes = []
    for n, name in enumerate(names):
        command = ["taskset", "-c", str(cores - 1 - n), sys.executable, __file__, work, "1",
                   f"export_one:{name}:{grid}"]
        processes.append(subprocess.Popen(command, stdout=subprocess.PIPE, text=True))
    figures = {}
    for process in processes:
        out, _ = process.communicate()
        if process.returncode != 0:
            raise SystemExit(f"PIL's export of one image failed ({process.returncode})")
        for line in out.split("\n"):
            if line.strip():
                name, value = line.split()
                figures.setdefault(name, []).append(float(value))
    put(key + "_ms", sum(figures["one_ms"]))
    put(key + "_bytes", sum(figures["one_bytes"]))
    put(key + "_tiles", sum(figures["one_tiles"]))
    put(key + "_peak_mb", max(figures["one_peak_mb"]))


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
    sections = {
        "decode": lambda: bench_decode(work, runs),
        "collect": lambda: bench_collect(work, runs),
        "png_tile": lambda: bench_png_tile(work, slow),
        "render": lambda: bench_render(work, runs),
        "page": lambda: bench_page(work, runs),
        "first_view": lambda: bench_first_view(work, runs),
        "export_1x1x2": lambda: bench_export(work, "export_1x1x2", ["big.jpg"], 1, slow, 2),
        "export_1x4x4": lambda: bench_export(work, "export_1x4x4", ["big.jpg"], 4, slow),
        "export_1x8x8": lambda: bench_export(work, "export_1x8x8", ["big.jpg"], 8, slow),
        "export_10x4x4": lambda: bench_export_side_by_side(work, "export_10x4x4", ten, 4),
        "export_1x4x4_jpeg": lambda: bench_export(work, "export_1x4x4_jpeg", ["big.jpg"], 4, slow,
                                                  fmt="JPEG", quality=90),
        "export_1x4x4_webp": lambda: bench_export(work, "export_1x4x4_webp", ["big.jpg"], 4, slow,
                                                  fmt="WEBP", quality=90),
    }
    put("cores", os.cpu_count())
    for name in sys.argv[3:] or sections:
        if name.startswith("export_one:"):  # one image's part of a side-by-side export
            _, image, grid = name.split(":")
            bench_export(work, "one", [image], int(grid), 1, folder="one-" + image)
            continue
        sections[name]()


if __name__ == "__main__":
    main()
