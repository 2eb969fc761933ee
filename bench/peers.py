"""The program's batch export beside the tools a user would compare it with, as whole processes
from the source files to the tiles: PIL in one process, PIL with a pool saving the crops,
`vips crop` per tile through `xargs -P`, ImageMagick's `-crop`. Every tile of every tool is
checked against PIL's crop of the decoded source. Prints "key value" lines, then a table.

Run with Debian's interpreter, which has PIL:
    /usr/bin/python3 bench/peers.py [--quick] PROGRAM WORK RUNS JOBS[,JOBS...] PHOTO...
        [--ten PHOTO...]
With JOBS below the number of cores, every tool runs on that many cores only (taskset), as on
a machine of that size. The program runs RUNS times on one photo (the median counts), once on
ten; PIL in one process runs three times on one photo (the median counts; the ratio to its
quickest run is shown beside), each other peer once per case, and the tools that work in one
process on one core (PIL in one process, ImageMagick's -crop) once for all JOBS; on ten photos those two run side by side,
each pinned to a core of its own (ImageMagick limited to one thread), while nothing else runs.
Tiles are checked against PIL's crops with the first JOBS; with the others the program's files
must be the same bytes. --quick leaves out the one-core tools on ten photos and the other JOBS on
ten photos.
"""

import hashlib
import multiprocessing
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

from PIL import Image

CASES = (("1x1x2", 1, 1, 2), ("1x4x4", 1, 4, 4), ("1x8x8", 1, 8, 8), ("10x4x4", 10, 4, 4))
TOOLS = ("ours", "pil", "pil_pool", "vips_xargs", "magick")
TILE_NAME = re.compile(r"_split_(\d+)_(\d+)\.png$")


def put(key, value):
    print(f"{key} {value:.3f}", flush=True)


def edges(size, parts):
    """Where a grid of equal parts cuts, halves to even as the program rounds them."""
    return [round(size * k / parts) for k in range(parts + 1)]


def cells(width, height, rows, columns):
    xs, ys = edges(width, columns), edges(height, rows)
    return [(r, c, xs[c], ys[r], xs[c + 1], ys[r + 1]) for r in range(rows) for c in range(columns)]


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


# ---- the tools: each writes OUT/<stem>/tile_<row>_<column>.png, or its own names ----------

def pil_one(files, rows, columns, out):
    for path in files:
        image = Image.open(path)
        image.load()
        folder = os.path.join(out, stem(path))
        os.makedirs(folder, exist_ok=True)
        for r, c, left, top, right, bottom in cells(*image.size, rows, columns):
            image.crop((left, top, right, bottom)).save(os.path.join(folder, f"tile_{r}_{c}.png"))


def pool_save(mode, size, data, path):
    Image.frombytes(mode, size, data).save(path)


def pil_pool(files, rows, columns, out, jobs):
    # The decodes stay in this process, one after another; the pool saves the crops meanwhile.
    with multiprocessing.Pool(jobs) as pool:
        pending = []
        for path in files:
            image = Image.open(path)
            image.load()
            folder = os.path.join(out, stem(path))
            os.makedirs(folder, exist_ok=True)
            for r, c, left, top, right, bottom in cells(*image.size, rows, columns):
                tile = image.crop((left, top, right, bottom))
                pending.append(pool.apply_async(pool_save, (
                    tile.mode, tile.size, tile.tobytes(), os.path.join(folder, f"tile_{r}_{c}.png"))))
        for result in pending:
            result.get()


def size_of(path):
    with Image.open(path) as image:
        return image.size


def run(command, jobs, cores, pin=None, **kwargs):
    if pin is not None:
        command = ["taskset", "-c", str(pin)] + command
    elif jobs < cores:
        command = ["taskset", "-c", f"0-{jobs - 1}"] + command
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


def tool_command(tool, program, files, rows, columns, out, jobs, cores, pin=None):
    """Runs one tool on the files, as a whole process (or processes), on core `pin` alone if
    given."""
    if tool == "ours":
        run([program, "split", "--grid", f"{rows}x{columns}", "--out", out, "--jobs", str(jobs),
             "--quiet"] + files, jobs, cores)
    elif tool == "pil":
        run([sys.executable, __file__, "--pil", out, str(rows), str(columns)] + files, jobs, cores,
            pin)
    elif tool == "pil_pool":
        run([sys.executable, __file__, "--pil-pool", out, str(rows), str(columns), str(jobs)] +
            files, jobs, cores)
    elif tool == "vips_xargs":
        lines = []
        for path in files:
            folder = os.path.join(out, stem(path))
            os.makedirs(folder, exist_ok=True)
            for r, c, left, top, right, bottom in cells(*size_of(path), rows, columns):
                lines += [path, os.path.join(folder, f"tile_{r}_{c}.png"), str(left), str(top),
                          str(right - left), str(bottom - top)]
        run(["xargs", "-0", "-P", str(jobs), "-n", "6", "vips", "crop"], jobs, cores,
            input=("\0".join(lines) + "\0").encode())
    elif tool == "magick":
        for path in files:
            folder = os.path.join(out, stem(path))
            os.makedirs(folder, exist_ok=True)
            run(["convert", path, "-crop", f"{columns}x{rows}@", "+repage", "-define",
                 "png:compression-level=6", os.path.join(folder, "tile_%d.png")], jobs, cores,
                pin, env=dict(os.environ, MAGICK_THREAD_LIMIT=str(1 if pin is not None else jobs)))


def tiles_of(tool, out, path, rows, columns):
    """The tool's tile file of each cell of path, in grid order."""
    if tool == "ours":
        folders = [f for f in os.listdir(out) if f == "split_results_" + stem(path)]
        folder = os.path.join(out, folders[0])
        names = {}
        for name in os.listdir(folder):
            match = TILE_NAME.search(name)
            if match:
                names[(int(match.group(1)), int(match.group(2)))] = os.path.join(folder, name)
        return [names.get((r, c)) for r in range(rows) for c in range(columns)]
    folder = os.path.join(out, stem(path))
    if tool == "magick":
        return [os.path.join(folder, f"tile_{k}.png") for k in range(rows * columns)]
    return [os.path.join(folder, f"tile_{r}_{c}.png") for r in range(rows) for c in range(columns)]


SOURCES = {}


def decoded(path):
    """PIL's decode of a source photo, made once for every tool's check."""
    if path not in SOURCES:
        source = Image.open(path)
        source.load()
        SOURCES[path] = source.convert("RGB") if source.mode not in ("RGB", "RGBA") else source
    return SOURCES[path]


def digest(tool, out, files, rows, columns):
    """One hash over every tile file's bytes, in grid order."""
    h = hashlib.sha256()
    for path in files:
        for tile in tiles_of(tool, out, path, rows, columns):
            with open(tile, "rb") as data:
                h.update(data.read())
    return h.hexdigest()


def check(tool, out, files, rows, columns):
    """Every tile equals PIL's crop of its cell; returns the bytes of all tiles."""
    total = 0
    for path in files:
        source = decoded(path)
        for (r, c, left, top, right, bottom), tile in zip(
                cells(*source.size, rows, columns), tiles_of(tool, out, path, rows, columns)):
            if tile is None or not os.path.exists(tile):
                raise SystemExit(f"{tool}: no tile {r}_{c} of {path}")
            total += os.path.getsize(tile)
            with Image.open(tile) as got:
                got = got.convert(source.mode)
                if got.tobytes() != source.crop((left, top, right, bottom)).tobytes():
                    raise SystemExit(f"{tool}: tile {r}_{c} of {path} differs from PIL's crop")
    return total


ONE_CORE = ("pil", "magick")
# PIL in one process is the reference of a target ratio: on one photo its time is a median too,
# as the program's is, and not one run that the machine's load may have made quick or slow.
PIL_RUNS = 3


def side_by_side(program, files, rows, columns, work, jobs, cores, key, figures):
    times = {}

    def one(tool, pin):
        out = os.path.join(work, "peers-out-" + tool)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        start = time.perf_counter()
        tool_command(tool, program, files, rows, columns, out, jobs, cores, pin)
        times[tool] = (time.perf_counter() - start) * 1000

    threads = [threading.Thread(target=one, args=(tool, cores - 1 - n))
               for n, tool in enumerate(ONE_CORE)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for tool in ONE_CORE:
        if tool not in times:
            raise SystemExit(f"{tool} failed on {key}")
        out = os.path.join(work, "peers-out-" + tool)
        put(f"peers_{key}_{tool}_bytes", check(tool, out, files, rows, columns))
        shutil.rmtree(out, ignore_errors=True)
        figures[(key, tool, jobs)] = times[tool]
        put(f"peers_{key}_{tool}_j{jobs}_ms", times[tool])


def bench(program, work, runs, jobs_list, one, ten, quick):
    cores = os.cpu_count()
    put("peers_cores", cores)
    put("peers_load_before", os.getloadavg()[0])
    figures = {}
    for key, count, rows, columns in CASES:
        files = ten[:count] if count > 1 else one[:1]
        if len(files) < count:
            continue
        digests = {}
        for jobs in jobs_list:
            first = jobs == jobs_list[0]
            if quick and count > 1 and not first:
                continue
            if first and count > 1 and not quick and cores > len(ONE_CORE):
                # The tools of one core take long on ten photos: they run side by side, each
                # pinned to a core of its own, while nothing else runs.
                side_by_side(program, files, rows, columns, work, jobs, cores, key, figures)
            for tool in TOOLS:
                if tool in ONE_CORE and quick and count > 1:
                    continue
                if (key, tool, jobs) in figures:
                    continue
                # One process on one core is the same on any number of cores: measured once.
                if tool in ONE_CORE and not first:
                    figures[(key, tool, jobs)] = figures[(key, tool, jobs_list[0])]
                    continue
                times = []
                repeats = 1
                if count == 1:
                    repeats = runs if tool == "ours" else PIL_RUNS if tool == "pil" else 1
                for n in range(repeats):
                    out = os.path.join(work, "peers-out")
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    start = time.perf_counter()
                    tool_command(tool, program, files, rows, columns, out, jobs, cores)
                    times.append((time.perf_counter() - start) * 1000)
                    if n > 0:
                        continue
                    if first:
                        put(f"peers_{key}_{tool}_bytes", check(tool, out, files, rows, columns))
                    if tool == "ours":
                        digests.setdefault(tool, digest(tool, out, files, rows, columns))
                        if digest(tool, out, files, rows, columns) != digests[tool]:
                            raise SystemExit(f"ours: {key} with {jobs} workers wrote other bytes")
                figures[(key, tool, jobs)] = statistics.median(times)
                put(f"peers_{key}_{tool}_j{jobs}_ms", figures[(key, tool, jobs)])
                if tool == "pil" and len(times) > 1:
                    figures[(key, "pil_quickest", jobs)] = min(times)
                    put(f"peers_{key}_pil_quickest_ms", min(times))
    put("peers_load_after", os.getloadavg()[0])
    print()
    print("| case | workers | " + " | ".join(TOOLS) +
          " | ours / fastest peer | ours / PIL | ours / PIL's quickest run |")
    print("|---|---|" + "---|" * (len(TOOLS) + 3))
    for key, *_ in CASES:
        for jobs in jobs_list:
            if (key, "ours", jobs) not in figures:
                continue
            row = [figures.get((key, tool, jobs)) for tool in TOOLS]
            row = [t / 1000 if t is not None else None for t in row]
            peers = [t for t in row[1:] if t is not None]
            fastest = min(peers)
            cells = " | ".join(f"{t:.2f} s" if t is not None else "–" for t in row)
            pil = f"{row[0] / row[1]:.2f}x" if row[1] is not None else "–"
            quickest = figures.get((key, "pil_quickest", jobs_list[0]))
            quick_pil = f"{row[0] * 1000 / quickest:.3f}x" if quickest else "–"
            print(f"| {key} | {jobs} | {cells} | {row[0] / fastest:.2f}x | {pil} | {quick_pil} |")


def main(argv):
    if argv[0] == "--pil":
        pil_one(argv[4:], int(argv[2]), int(argv[3]), argv[1])
        return
    if argv[0] == "--pil-pool":
        pil_pool(argv[5:], int(argv[2]), int(argv[3]), argv[1], int(argv[4]))
        return
    quick = argv[0] == "--quick"
    if quick:
        argv = argv[1:]
    program, work, runs, jobs = argv[0], argv[1], int(argv[2]), argv[3]
    rest = argv[4:]
    split = rest.index("--ten") if "--ten" in rest else len(rest)
    bench(program, work, runs, [int(j) for j in jobs.split(",")], rest[:split], rest[split + 1:],
          quick)


if __name__ == "__main__":
    main(sys.argv[1:])
