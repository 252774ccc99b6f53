"""zokps on long inputs, for bench/compare: call scripts of a million lines
and more, and a metafile of 100 MB, each beside the driver's own time for the
same calls (zokbench drawing the same polylines from memory). zokps reads a
script in two passes (check and spool, then play) and a metafile record by
record, so its peak memory must not grow with the input.

The section is measured by measure() and written by write(), which appends
it to RESULTS.md; compare passes in its own runner and series."""

import os
import statistics
import subprocess
import time

MIB_KIB = 1024
# The goals the section is measured against.
PEAK_GOAL_MIB = 32
DRIVER_RATIO_GOAL = 1.5


def add_arguments(ap):
    ap.add_argument("--stream-lines", default="1000000,5000000",
                    help="polyline counts of the long call scripts, comma-separated")
    ap.add_argument("--metafile-records", type=int, default=2500000,
                    help="polyline records of the long metafile (40 bytes each)")
    ap.add_argument("--stream-runs", type=int, default=3)
    ap.add_argument("--no-streaming", action="store_true", help="skip zokps on long scripts and metafiles")


def same_files(run_dir, a, b):
    """Whether the two files of run_dir hold the same bytes."""
    with open(os.path.join(run_dir, a), "rb") as fa, open(os.path.join(run_dir, b), "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def _check_only_times(zokps, home, script, runs, c):
    """The first pass alone: the same script with a fault in an added last
    line, which zokps reads, checks and spools whole, then refuses (exit 2)
    without a call. Median wall time, s."""
    faulty = os.path.join(c.RUN, "FAULTY.ZKS")
    with open(os.path.join(c.RUN, script), "rb") as src, open(faulty, "wb") as dst:
        while True:
            block = src.read(1 << 20)
            if not block:
                break
            dst.write(block)
        dst.write(b"polyline pts 1 2 3\n")
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        r = subprocess.run([zokps, "--home", home, "FAULTY.ZKS"], cwd=c.RUN, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if r.returncode != 2:
            raise SystemExit("compare: zokps did not refuse the faulty script (%d)" % r.returncode)
    return statistics.median(times[1:])


def measure(args, c):
    """c: the compare module (run_process, run_tool, tool, Series, alternate,
    RUN, say). Returns the rows of the section, or None when skipped."""
    if args.no_streaming:
        return None
    zokps = c.tool("zokps")
    home = "home/ZOKDRV"
    rows = []
    for n in [int(x) for x in args.stream_lines.split(",") if x]:
        c.say("zokps streaming a script of %d lines" % n)
        script = "STREAM%d.ZKS" % n
        c.run_tool(["zokbench", "gen-script", str(n), script, "--out", "Z_STRM.PS"])
        check_only = _check_only_times(zokps, home, script, args.stream_runs, c)
        player, driver = c.Series("zokps"), c.Series("driver")
        c.alternate(args.stream_runs, [
            (player, lambda s=script: c.run_process([zokps, "--home", home, s], "Z_STRM.PS"), "Z_STRM.PS"),
            (driver, lambda n=n: c.run_tool(["zokbench", "lines", str(n), "--home", home, "--out", "Z_DRV.PS"],
                                            "Z_DRV.PS"), "Z_DRV.PS"),
        ])
        rows.append({"what": "call script, %d lines" % n, "input_bytes": os.path.getsize(os.path.join(c.RUN, script)),
                     "zokps": player, "driver": driver, "same_job": same_files(c.RUN, "Z_STRM.PS", "Z_DRV.PS"),
                     "check_s": check_only})
        for name in (script, "Z_STRM.PS", "Z_DRV.PS", "FAULTY.ZKS"):
            os.remove(os.path.join(c.RUN, name))

    n = args.metafile_records
    c.say("zokps streaming a metafile of %d records" % n)
    c.run_tool(["zokbench", "gen-metafile", str(n), "LINES.ZMF"])
    # The same calls as a call script: the metafile's own dump.
    with open(os.path.join(c.RUN, "LINESZMF.ZKS"), "wb") as dump:
        c.subprocess.run([zokps, "--home", home, "--dump", "LINES.ZMF"], cwd=c.RUN, stdout=dump, check=True)
    c.run_process([zokps, "--home", home, "LINES.ZMF"], "LINES.ps")
    os.replace(os.path.join(c.RUN, "LINES.ps"), os.path.join(c.RUN, "LINES_ZMF.ps"))
    c.run_process([zokps, "--home", home, "LINESZMF.ZKS"], "LINES.ps")
    same = same_files(c.RUN, "LINES.ps", "LINES_ZMF.ps")
    metafile, script, driver = c.Series("zokps metafile"), c.Series("zokps script"), c.Series("driver")
    c.alternate(args.stream_runs, [
        (metafile, lambda: c.run_process([zokps, "--home", home, "LINES.ZMF"], "LINES.ps"), "LINES.ps"),
        (script, lambda: c.run_process([zokps, "--home", home, "LINESZMF.ZKS"], "LINES.ps"), "LINES.ps"),
        (driver, lambda: c.run_tool(["zokbench", "lines", str(n), "--home", home, "--out", "Z_DRV.PS"], "Z_DRV.PS"),
         "Z_DRV.PS"),
    ])
    rows.append({"what": "metafile, %d records" % n, "input_bytes": os.path.getsize(os.path.join(c.RUN, "LINES.ZMF")),
                 "zokps": metafile, "driver": driver, "script": script,
                 "script_bytes": os.path.getsize(os.path.join(c.RUN, "LINESZMF.ZKS")), "same_job": same})
    for name in ("LINES.ZMF", "LINESZMF.ZKS", "LINES.ps", "LINES_ZMF.ps", "Z_DRV.PS"):
        os.remove(os.path.join(c.RUN, name))
    return rows


def _ms(s):
    return "%.0f" % (s * 1000.0)


def _mib(kib):
    return "%.1f" % (kib / 1024.0)


def write(path, rows, runs):
    if not rows:
        return
    L = []
    add = L.append
    add("")
    add("## zokps on long inputs: memory and time beside the driver's own")
    add("")
    add("zokps checks a call script whole in a first pass that keeps only the calls, already read, in a private "
        "temporary file, then plays them from there with one set of caller arrays; a metafile is checked record by "
        "record, then read again and played record by record. The driver column is zokbench drawing the same "
        "polylines from memory: its own time of the job, from the creation of the driver to the closed file (its "
        "process also makes the points, which is left out). Medians of %d alternating runs after a warm-up; peak "
        "resident memory is the largest of the runs (GNU time)." % runs)
    add("")
    add("| input | input MB | zokps process ms | of it, the first pass ms | zokps peak MiB | driver's own ms | "
        "zokps / driver | same job |")
    add("|---|---:|---:|---:|---:|---:|---:|---|")
    for r in rows:
        z, d = r["zokps"], r["driver"]
        add("| %s | %.1f | %s | %s | %s | %s | %.2f | %s |" % (
            r["what"], r["input_bytes"] / 1e6, _ms(z.median_wall()), _ms(r["check_s"]) if "check_s" in r else "",
            _mib(z.peak_rss()), _ms(d.median()), z.median_wall() / d.median(), "yes" if r["same_job"] else "**no**"))
    meta = [r for r in rows if "script" in r]
    for r in meta:
        s = r["script"]
        add("| the same calls as a call script (the metafile's dump) | %.1f | %s | | %s | %s | %.2f | |" % (
            r["script_bytes"] / 1e6, _ms(s.median_wall()), _mib(s.peak_rss()), _ms(r["driver"].median()),
            s.median_wall() / r["driver"].median()))
    add("")
    add("The first pass alone is the same script with a faulty line added at its end: zokps reads, checks and "
        "spools it whole, then refuses it without a call. The rest of zokps's time is the driver's own work plus "
        "what the play loop adds to it (reading the spool back, loading the caller arrays, the entry).")
    add("")
    for r in rows:
        if "check_s" not in r:
            continue
        calls = int(r["what"].split()[-2])
        play_s = r["zokps"].median_wall() - r["check_s"]
        add("- %s: the first pass reads and checks %.0f MB/s of script text (%.0f ns a line); playing adds %.0f ns "
            "a call to the driver's own %.0f ns." % (
                r["what"], r["input_bytes"] / r["check_s"] / 1e6, r["check_s"] / calls * 1e9,
                (play_s - r["driver"].median()) / calls * 1e9, r["driver"].median() / calls * 1e9))
    add("")
    add("Same job: for a script, the job zokps writes is byte for byte the one zokbench writes; for the metafile, "
        "the job of the metafile is byte for byte the job of its dump played as a script.")
    add("")
    add("| target | measured | |")
    add("|---|---|---|")
    for r in rows:
        peak = r["zokps"].peak_rss()
        add("| %s: zokps peak memory ≤ %d MiB | %s MiB | %s |" % (
            r["what"], PEAK_GOAL_MIB, _mib(peak), "holds" if peak <= PEAK_GOAL_MIB * MIB_KIB else "**missed**"))
    for r in rows:
        if "script" in r:
            continue
        ratio = r["zokps"].median_wall() / r["driver"].median()
        add("| %s: zokps's time ≤ %.1f × the driver's own | %.2f × | %s |" % (
            r["what"], DRIVER_RATIO_GOAL, ratio, "holds" if ratio <= DRIVER_RATIO_GOAL else "**missed**"))
    for r in meta:
        ratio = r["zokps"].median_wall() / r["script"].median_wall()
        add("| %s: playing it no slower than the same calls from a script | %.2f × the script's time | %s |" % (
            r["what"], ratio, "holds" if ratio <= 1.0 else "**missed**"))
    add("")
    with open(path, "a") as f:
        f.write("\n".join(L))
