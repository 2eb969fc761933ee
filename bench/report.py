"""Prints the benchmark table from the "key value" files of isp_bench and pil_bench.py.

/usr/bin/python3 bench/report.py OURS PIL STARTUP [PEERS [SECTIONS]]
PEERS: the output of peers.py (its table is printed as it is); SECTIONS: how long each section
of the run took.
"""

import re
import statistics
import sys


def read(path):
    """The figures of a "key value" file; a key given in several rounds gets their median."""
    values = {}
    with open(path) as lines:
        for line in lines:
            parts = line.split()
            if len(parts) == 2:
                values.setdefault(parts[0], []).append(float(parts[1]))
    return {key: statistics.median(v) for key, v in values.items()}


def main():
    ours, pil, startup = (read(p) for p in sys.argv[1:4])
    # Start-up runs in rounds that alternate the programs; the figure is the mean of the rounds.
    for name in ("app_startup", "wish_startup", "app_startup_j2", "wish_startup_j2"):
        for suffix in ("_ms", "_built_ms"):
            rounds = [v for k, v in startup.items() if re.fullmatch(name + r"_\d+" + suffix, k)]
            if rounds:
                startup[name + suffix] = sum(rounds) / len(rounds)
    cores = int(ours.get("cores", 0))
    # 16-core targets; on 2 cores the export ratios may be four times higher.
    slack = 1 if cores >= 16 else 4
    rows = []  # name, ours, reference, unit, ratio target or None, absolute target or None

    def row(name, mine, ref, unit, ratio_max=None, abs_max=None):
        rows.append((name, mine, ref, unit, ratio_max, abs_max))

    row("decode 6000x4000 JPEG (ours vs PIL)", ours.get("decode_jpeg_6000_ms"),
        pil.get("decode_jpeg_6000_ms"), "ms", 1.0)
    row("decode 6000x4000 PNG (ours vs PIL)", ours.get("decode_png_6000_ms"),
        pil.get("decode_png_6000_ms"), "ms", 1.0)
    row("  info: decode 4096x4096 JPEG", ours.get("decode_jpeg_4096_ms"),
        pil.get("decode_jpeg_4096_ms"), "ms")
    row("  info: decode 4096x4096 PNG", ours.get("decode_png_4096_ms"),
        pil.get("decode_png_4096_ms"), "ms")
    row("  info: decode JPEG 6000 peak beyond RSS", ours.get("decode_jpeg_6000_peak_extra_mb"),
        pil.get("decode_jpeg_6000_peak_extra_mb"), "MB")
    row("  info: decode PNG 6000 peak beyond RSS", ours.get("decode_png_6000_peak_extra_mb"),
        pil.get("decode_png_6000_peak_extra_mb"), "MB")
    size = "%dx%d" % (ours.get("render_display_w", 0), ours.get("render_display_h", 0))
    row(f"first render 770x620 -> {size} (PIL: no photo step)", ours.get("render_first_ms"),
        pil.get("render_first_ms"), "ms", 0.15)
    row("render again, same size (PIL resamples again)", ours.get("render_again_ms"),
        pil.get("render_again_ms"), "ms", None, 10.0)
    row("render at a new size 760x610 <-> 770x620", ours.get("render_new_size_ms"),
        pil.get("render_new_size_ms"), "ms", 0.15)
    row("  info: piece resize_exact / PIL resize", ours.get("piece_resize_ms"),
        pil.get("piece_resize_ms"), "ms")
    row("  info: piece to_rgba8 / PIL convert RGBA", ours.get("piece_rgba_ms"),
        pil.get("piece_rgba_ms"), "ms")
    row("  info: piece put_rgba_photo", ours.get("piece_photo_ms"), None, "ms")
    row("  info: canvas redraw after first render", ours.get("render_first_redraw_ms"), None,
        "ms")
    row("  info: whole window resize step (all refreshes)", ours.get("resize_step_ms"), None,
        "ms")
    for key, label, target in (("export_1x1x2", "export 1 image into 2 tiles", 0.08),
                               ("export_1x4x4", "export 1 image 4x4", 0.06),
                               ("export_1x8x8", "export 1 image 8x8", 0.06),
                               ("export_10x4x4", "export 10 images 4x4", 0.06)):
        workers = int(ours.get(key + "_workers", 0))
        row(f"{label} ({cores} cores, {workers} workers)", ours.get(key + "_ms"),
            pil.get(key + "_ms"), "ms", target * slack)
        row(f"  {label}: PNG bytes", ours.get(key + "_bytes", 0) / 1e6,
            pil.get(key + "_bytes", 0) / 1e6, "MB", 1.02)
        row(f"  {label}: peak RSS vs RSS before + a band buffer/worker", ours.get(key + "_peak_mb"),
            ours.get(key + "_bound_mb"), "MB", 1.1)
        row(f"  info: {label}: RSS before / PIL peak", ours.get(key + "_rss_before_mb"),
            pil.get(key + "_peak_mb"), "MB")
    for key, label in (("export_1x4x4_jpeg", "JPEG Q90"), ("export_1x4x4_webp", "WebP Q90")):
        row(f"export 1 image 4x4 as {label} vs PIL saving each crop", ours.get(key + "_ms"),
            pil.get(key + "_ms"), "ms", 0.1 * slack)
        row(f"  {label}: bytes vs PIL's", ours.get(key + "_bytes", 0) / 1e6,
            pil.get(key + "_bytes", 0) / 1e6, "MB", 1.05 if key.endswith("jpeg") else None)
        row(f"  info: {label} on 2 workers vs PIL", ours.get(key + "_2w_ms"), pil.get(key + "_ms"),
            "ms")
    for key, base, label in (("export_1x4x4_blank_trim", "export_1x4x4", "PNG"),
                             ("export_1x4x4_jpeg_blank_trim", "export_1x4x4_jpeg", "JPEG")):
        row(f"{label} 4x4 export with blank skipping and trim vs without", ours.get(key + "_ms"),
            ours.get(base + "_ms"), "ms", 1.1)
    row(f"batch mode, 10 photos 4x4 ({cores} cores) vs the window's export",
        ours.get("batch_10x4x4_ms"), ours.get("stall_export10_ms"), "ms", 1.0)
    photos_run = ours.get("batch_many_photos")
    budget_run = ours.get("batch_many_budget_mb")
    row(f"peak RSS of the batch mode on {photos_run or 0:.0f} photos of 24 MP vs budget+300 MB",
        ours.get("batch_many_peak_mb"), budget_run + 300 if budget_run else None, "MB", 1.0)
    row("  info: that batch run", ours.get("batch_many_ms"), None, "ms")
    row(f"PNG of a 6000x4000 photo's half ({cores} cores) vs vips pngsave",
        ours.get("png_tile_ours_ms"), ours.get("png_tile_vips_ms"), "ms", 1.0)
    row("  info: that PNG on one thread vs PIL", ours.get("png_tile_ours_one_thread_ms"),
        pil.get("png_tile_ms"), "ms")
    row("  that PNG: bytes vs PIL's", ours.get("png_tile_ours_bytes", 0) / 1e6,
        pil.get("png_tile_bytes", 0) / 1e6, "MB", 1.02)
    row("  info: that PNG: bytes vs vips pngsave", ours.get("png_tile_ours_bytes", 0) / 1e6,
        ours.get("png_tile_vips_bytes", 0) / 1e6, "MB")
    for key, label in (("huge8", "8-bit"), ("huge16", "16-bit")):
        decoded = ours.get(key + "_decoded_mb")
        bound = decoded * 1.1 + 200 if decoded else None
        row(f"peak RSS open+preview 20000^2 RGBA {label} vs decoded*1.1+200",
            ours.get(key + "_peak_mb"), bound, "MB", 1.0)
        row(f"  info: preview of the {label} one", ours.get(key + "_preview_ms"), None, "ms")
    for j, label in (("", ""), ("_j2", ", 2 cores")):
        first = ours.get("first_view_jpeg_6000_ms" + j)
        app, wish = startup.get(f"app_startup{j}_ms"), startup.get(f"wish_startup{j}_ms")
        reference = pil.get("first_view_decode_fit_ms")
        row(f"first view of a 24 MP JPEG from start{label} (vs bare wish + PIL's decode and fit)",
            first + app if first and app else None,
            reference + wish if reference and wish else None, "ms", 0.4)
        row(f"  info: the first view from its file{label} (vs PIL's decode and fit)", first,
            reference, "ms")
        row(f"  info: the same{label} (vs the full decode and fit)", first,
            ours.get("full_view_jpeg_6000_ms" + j), "ms")
        row(f"paging held down, 24 MP JPEGs (median of 20){label}", ours.get("page_held_ms" + j),
            None, "ms", None, 100.0)
        row(f"  info: slowest of those pages{label}", ours.get("page_held_max_ms" + j), None, "ms")
        row(f"jump with End to a 24 MP JPEG not decoded ahead{label}", ours.get("page_jump_ms" + j),
            None, "ms", None, 150.0)
    row("  info: paging to a decoded-ahead image, 2 cores", ours.get("page_ahead_ms_j2"), None,
        "ms")
    row("paging to a decoded-ahead 6000x4000 JPEG (median of 20)", ours.get("page_ahead_ms"),
        None, "ms", None, 40.0)
    row("  the same vs PIL's decode + fit of that file", ours.get("page_ahead_ms"),
        pil.get("page_decode_fit_ms"), "ms", 0.1)
    row("  info: slowest of those 20 pages", ours.get("page_ahead_max_ms"), None, "ms")
    row("event-loop stall during a 10-photo export (longest gap)",
        ours.get("stall_export10_max_gap_ms"), None, "ms", None, 50.0)
    row("  info: that export (10 photos 4x4)", ours.get("stall_export10_ms"), None, "ms")
    budget = ours.get("walk_budget_mb")
    photos = ours.get("walk_photos")
    row(f"peak RSS paging {photos or 0:.0f} photos of 24 MP vs budget+300 MB",
        ours.get("walk_peak_mb"), budget + 300 if budget else None, "MB", 1.0)
    row("  photos that lost their line on the way", photos - ours.get("walk_lines_kept", 0)
        if photos else None, None, "", None, 0.0)
    row("  tiles missing from the export of all of them",
        2 * photos - ours.get("walk_export_tiles", 0) if photos else None, None, "", None, 0.0)
    row("  export reported success (1 = yes)", ours.get("walk_export_ok"), None, "", None, None)
    row("  info: peak RSS during that export", ours.get("walk_export_peak_mb"), None, "MB")
    row("  info: that export", ours.get("walk_export_ms"), None, "ms")
    for j, label in (("", ""), ("_j2", ", 2 cores")):
        row(f"start-up to mapped window (vs bare wish8.6{label})", startup.get(f"app_startup{j}_ms"),
            startup.get(f"wish_startup{j}_ms"), "ms", 1.3)
        row(f"  info: until the window is built (vs bare wish8.6{label})",
            startup.get(f"app_startup{j}_built_ms"), startup.get(f"wish_startup{j}_ms"), "ms")
    row("import folder of 10,000 entries (ref: Python listdir)", ours.get("collect_10000_ms"),
        pil.get("collect_10000_ms"), "ms", None, 200.0)
    row("gutters of a 6000x4000 page (all white / comic)", ours.get("gutters_white_6000_ms"),
        None, "ms", None, 100.0)
    row("  gutters, comic-like page", ours.get("gutters_comic_6000_ms"), None, "ms", None, 100.0)
    row("gutters as gaps: 6000x4000 scan with speckle", ours.get("gap_gutters_6000_ms"), None,
        "ms", None, 100.0)
    row("  sprite sheets (16-256 px, gutters 1-16) not cut exactly, background from the edges",
        ours.get("gap_sheets", 0) - ours.get("gap_sheets_exact", 0), None, "", None, None)
    row("  the same with the background picked", ours.get("gap_sheets", 0)
        - ours.get("gap_sheets_exact_picked", 0), None, "", None, 0.0)
    row("  comic pages (margins, speckle, flat areas) not cut exactly",
        ours.get("gap_comics", 0) - ours.get("gap_comics_exact", 0), None, "", None, 0.0)
    row("  webtoon 800x20000, 12 gutters: page cuts outside a gutter",
        ours.get("webtoon_cuts", 0) - ours.get("webtoon_cuts_in_gutters", 0), None, "", None, 0.0)
    row("recovery file of 1,000 images x 20 lines (event loop)", ours.get("recovery_1000x20_ms"),
        None, "ms", None, 20.0)
    row("  gutters of the 6000x4000 photo as snapping finds them",
        ours.get("gutters_photo_6000_ms"), None, "ms", None, 100.0)
    for size in ("6000", "20000"):
        row(f"zoom step, {size} image, slowest of fit..1600%..fit",
            ours.get(f"zoom_{size}_zoom_step_max_ms"), None, "ms", None, 30.0)
        row(f"  the same, 2 cores", ours.get(f"zoom_{size}_zoom_step_max_ms_j2"), None, "ms",
            None, 30.0)
        row(f"  zoom step, {size} image, median", ours.get(f"zoom_{size}_zoom_step_median_ms"),
            None, "ms", None, 30.0)
        row(f"  zoom step, {size} image, 90th percentile",
            ours.get(f"zoom_{size}_zoom_step_p90_ms"), None, "ms", None, 30.0)
        row(f"pan step, {size} image, slowest at any zoom", ours.get(f"zoom_{size}_pan_step_max_ms"),
            None, "ms", None, 30.0)
        row(f"  info: first zoom below 1/2, {size} image (makes the halved copies)",
            ours.get(f"zoom_{size}_first_zoom_ms"), None, "ms")
    row("line list update, 500 lines", ours.get("line_list_500_ms"), None, "ms", None, 10.0)
    row("header reads of 1,000 images in the background", ours.get("many_headers_1000_ms"), None,
        "ms", None, 2000.0)
    row("  longest event-loop turn meanwhile (redraw, sizes taken in)",
        ours.get("many_longest_turn_ms"), None, "ms", None, 50.0)
    row("  first image of 1,000 shown (vs the same image alone)", ours.get("many_first_image_ms"),
        ours.get("many_first_image_alone_ms"), "ms", 1.3)
    row("paste to all, 1,000 images never shown", ours.get("many_paste_all_1000_ms"), None, "ms",
        None, 500.0)
    row("gutter finding on a 6000x4000 page (one image's lines)", ours.get("many_gutters_6000_ms"),
        None, "ms", None, 100.0)
    row("export plan window, 1,000 images with lines", ours.get("checks_preview_1000_ms"), None,
        "ms", None, 200.0)
    row("  images decoded for it", ours.get("checks_preview_decodes"), None, "", None, 0.0)
    row("save of 200 images into a file path (the output check)",
        ours.get("checks_output_file_200_ms"), None, "ms", None, 100.0)
    row("  images decoded for it", ours.get("checks_output_file_decodes"), None, "", None, 0.0)

    head = f"{'figure':58} {'ours':>10} {'reference':>10} {'ratio':>7}  {'target':>9}  result"
    print(head)
    print("-" * len(head))
    misses = 0
    for name, mine, ref, unit, ratio_max, abs_max in rows:
        fmt = lambda v: "-" if v is None else f"{v:.1f} {unit}"
        ratio = mine / ref if mine is not None and ref else None
        target, verdict = "", ""
        if ratio_max is not None:
            target = f"<= {ratio_max:g}x"
            verdict = "-" if ratio is None else ("PASS" if ratio <= ratio_max else "MISS")
        elif abs_max is not None:
            target = f"<= {abs_max:g} {unit}"
            verdict = "-" if mine is None else ("PASS" if mine <= abs_max else "MISS")
        misses += verdict == "MISS"
        ratio_text = "-" if ratio is None else f"{ratio:.3f}"
        print(f"{name:58} {fmt(mine):>10} {fmt(ref):>10} {ratio_text:>7}  {target:>9}  {verdict}")
    print(f"\nload average before/after: {ours.get('load_before', 0):.2f} / "
          f"{ours.get('load_after', 0):.2f}")
    print(f"{cores} cores ({'16-core' if cores >= 16 else 'fewer-core'} export targets); "
          f"{misses} target(s) missed")
    if len(sys.argv) > 4:
        print("\nThe export beside its peers, whole processes from the photos to the tiles:")
        with open(sys.argv[4]) as peers:
            for line in peers:
                if line.startswith("|"):
                    print(line, end="")
    if len(sys.argv) > 5:
        sections = read(sys.argv[5])
        print("\nTime of each section: " + ", ".join(
            f"{k[len('section_'):-2]} {v:.0f} s" for k, v in sections.items()
            if k.startswith("section_")) + f"; whole run {sections.get('bench_total_s', 0):.0f} s")


if __name__ == "__main__":
    main()
