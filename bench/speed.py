"""The distance to the disk and to a bare process, for bench/compare: the
driver against write(2) of the same bytes for every workload, zokps against
the driver and against dd of its own job, the start-up of zokps against the
smallest C program, and the script check against a plain loop over the same
bytes. Callgrind's instruction counts stand beside the times, which move on
a shared machine.

measure() takes the compare module (its runners and series) and returns
what write() appends to RESULTS.md."""

import datetime
import os
import re
import shutil
import statistics
import subprocess
import time

from streaming import same_files

# The goals of this section.
LINES_WRITE_GOAL = 3.0
TEXT_WRITE_GOAL = 5.0
ZOKPS_LINES_DRIVER_GOAL = 1.5
ZOKPS_LINES_DD_GOAL = 5.0
ZOKPS_TEXT_DD_GOAL = 8.0
START_GOAL = 3.0
CHECK_LOOP_GOAL = 1.2
# Calls counted under callgrind, for instructions per call.
PROFILED_CALLS = 20000
# Lines of the script whose check is counted under callgrind.
PROFILED_CHECK_LINES = 100000
# The most threads zokps's first pass takes.
CHECK_THREADS = 8
START_RUNS = 41


def add_arguments(ap):
    ap.add_argument("--speed-calls", type=int, default=1000000,
                    help="calls of the lines, fills and text workloads measured against write(2) and through zokps")
    ap.add_argument("--speed-runs", type=int, default=5)
    ap.add_argument("--no-speed", action="store_true", help="skip the section on the distance to the disk")
    ap.add_argument("--only-script-check", action="store_true",
                    help="measure the script check alone and update its section of the results in place")


def _instructions(argv, cwd, out_file):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file] + argv, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(r"I\s+refs:\s+([\d,]+)", r.stderr.decode(errors="replace"))
    return int(m.group(1).replace(",", "")) if m else None


def _driver_share(c, out_file, calls, top=8):
    """The driver's functions (and the C library's copies) from a callgrind
    output, in instructions per call; their sum."""
    functions, _ = c.driver_functions(out_file)
    total = sum(n for n, _ in functions)
    return total / calls, [(n / calls, c.function_name(name)) for n, name in functions[:top]]


def _timed(argv, cwd, runs, expect=0):
    """Median wall time of runs runs of a process, after one warm-up."""
    times = []
    for i in range(runs + 1):
        start = time.perf_counter()
        r = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if r.returncode != expect:
            raise SystemExit("compare: %s exited %d" % (" ".join(argv), r.returncode))
        if i > 0:
            times.append(elapsed)
    return statistics.median(times), min(times)


def _alternating_timed(cases, cwd, runs):
    """Median and fastest wall time of each (argv, exit status) case, the
    cases run in turn, runs rounds after a warm-up round: on a shared
    machine, each sees the same load as the others."""
    times = [[] for _ in cases]
    for i in range(runs + 1):
        for k, (argv, expect) in enumerate(cases):
            start = time.perf_counter()
            r = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            if r.returncode != expect:
                raise SystemExit("compare: %s exited %d" % (" ".join(argv), r.returncode))
            if i > 0:
                times[k].append(elapsed)
    return [(statistics.median(t), min(t)) for t in times]


def measure_write(args, c):
    """Each workload's whole job beside write(2) of its bytes in 64 KiB."""
    n = args.speed_calls
    home = "home/ZOKDRV"
    rows = []
    jobs = [("lines", ["zokbench", "lines", str(n), "--home", home, "--out", "S_LINES.PS"], "S_LINES.PS", n),
            ("fills", ["zokbench", "fills", str(n), "--home", home, "--out", "S_FILLS.PS"], "S_FILLS.PS", n),
            ("text", ["zokbench", "text", str(n), "--home", home, "--out", "S_TEXT.PS"], "S_TEXT.PS", n),
            ("image, expanded form", ["zokbench", "image", "--home", home, "--out", "S_IMGE.PS", "--image", "PAGE.IMG"],
             "S_IMGE.PS", 1),
            ("image, compact form", ["zokbench", "image", "--home", "homec/ZOKDRV", "--out", "S_IMGC.PS", "--image",
                                     "PAGE.IMG"], "S_IMGC.PS", 1)]
    for label, argv, out, calls in jobs:
        c.say("driver against write(2): %s" % label)
        size = c.run_tool(argv, out)[3]["bytes"]
        driver, write = c.Series(label), c.Series("write(2)")
        c.alternate(args.speed_runs, [
            (driver, lambda a=argv, o=out: c.run_tool(a, o), out),
            (write, lambda s=size: c.run_tool(["zokbench", "write", s, "--block", "65536", "--out", "W.OUT"], "W.OUT"),
             "W.OUT"),
        ])
        rows.append({"label": label, "calls": calls, "bytes": int(size), "driver": driver, "write": write})
        os.remove(os.path.join(c.RUN, out))
    return rows


def measure_profiles(args, c):
    """Instructions per call of the driver on lines, fills and texts."""
    if args.no_profile or shutil.which("valgrind") is None:
        return None
    out = {}
    for w in ("lines", "fills", "text"):
        c.say("callgrind: %s %d" % (w, PROFILED_CALLS))
        path = os.path.join(c.BUILD, "callgrind.speed.%s" % w)
        _instructions([c.tool("zokbench"), w, str(PROFILED_CALLS), "--home", "home/ZOKDRV", "--out", "S_PROF.PS"],
                      c.RUN, path)
        out[w] = _driver_share(c, path, PROFILED_CALLS)
    return out


def measure_zokps(args, c):
    """zokps playing the lines and the text workload as call scripts, the
    driver's own time of the same job, and dd copying that job."""
    zokps = c.tool("zokps")
    n = args.speed_calls
    home = "home/ZOKDRV"
    rows = []
    for w, gen in (("lines", "gen-script"), ("text", "gen-text-script")):
        c.say("zokps against the driver and dd: %s %d" % (w, n))
        script = "S_%s.ZKS" % w.upper()
        c.run_tool(["zokbench", gen, str(n), script, "--out", "S_PLAY.PS"])
        player, driver, dd = c.Series("zokps"), c.Series("driver"), c.Series("dd")
        c.run_tool(["zokbench", w, str(n), "--home", home, "--out", "S_DRV.PS"], "S_DRV.PS")
        c.alternate(args.speed_runs, [
            (player, lambda s=script: c.run_process([zokps, "--home", home, s], "S_PLAY.PS"), "S_PLAY.PS"),
            (driver, lambda w=w: c.run_tool(["zokbench", w, str(n), "--home", home, "--out", "S_DRV.PS"], "S_DRV.PS"),
             "S_DRV.PS"),
            (dd, lambda: c.run_process(["dd", "if=S_DRV.PS", "of=S_DD.PS", "bs=64K", "status=none"], "S_DD.PS"),
             "S_DD.PS"),
        ])
        same = same_files(c.RUN, "S_PLAY.PS", "S_DRV.PS")
        rows.append({"workload": w, "calls": n, "zokps": player, "driver": driver, "dd": dd, "same": same,
                     "script_bytes": os.path.getsize(os.path.join(c.RUN, script))})
        for f in ("S_PLAY.PS", "S_DRV.PS", "S_DD.PS", script):
            os.remove(os.path.join(c.RUN, f))
    return rows


def measure_start(c):
    """zokps --version and a one-line script beside the smallest C program,
    in time and in instructions; the shared libraries zokps loads."""
    zokps, probe = c.tool("zokps"), c.tool("start_probe")
    if probe is None:
        return None
    c.say("start-up: %d runs each" % START_RUNS)
    with open(os.path.join(c.RUN, "ONE.ZKS"), "w") as f:
        f.write('open_workstation ints 1 1 1 3 1 14 1 1 1 1 2 0 str "ONE.PS"\n')
    cases = [("the smallest C program", [probe]),
             ("zokps --version", [zokps, "--version"]),
             ("zokps, a one-line script", [zokps, "-q", "--home", "home/ZOKDRV", "ONE.ZKS"])]
    rows = []
    for label, argv in cases:
        median, fastest = _timed(argv, c.RUN, START_RUNS)
        count = None
        if shutil.which("valgrind"):
            count = _instructions(argv, c.RUN, os.path.join(c.BUILD, "callgrind.start"))
        rows.append({"label": label, "median": median, "fastest": fastest, "instructions": count})
    libraries = subprocess.run(["ldd", zokps], capture_output=True, text=True).stdout
    names = [line.split()[0] for line in libraries.splitlines() if "=>" in line]
    return {"rows": rows, "libraries": names}


def _check_instructions(c, argv_of, lines, name):
    """Instructions a line of a pass over the lines script of `lines` lines
    (with its faulty last line), net of the same pass over that one line."""
    counts = []
    for n in (lines, 0):
        script = "S_PROF%d.ZKS" % n
        if n:
            c.run_tool(["zokbench", "gen-script", str(n), script, "--out", "S_CHK.PS"])
            mode = "a"
        else:
            mode = "w"
        with open(os.path.join(c.RUN, script), mode) as f:
            f.write("polyline pts 1 2 3\n")
        counts.append(_instructions(argv_of(script), c.RUN, os.path.join(c.BUILD, "callgrind.check.%s" % name)))
        os.remove(os.path.join(c.RUN, script))
    if None in counts:
        return None
    return (counts[0] - counts[1]) / (lines + 3)


def _peak_kib(argv, cwd):
    """The peak resident memory of a process (GNU time), or None."""
    if not os.path.exists("/usr/bin/time"):
        return None
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    last = r.stderr.strip().splitlines()[-1:] or [""]
    return int(last[0]) if last[0].isdigit() else None


def measure_check(args, c):
    """The first pass of zokps alone (the lines script with a faulty line
    added at its end: read, checked and spooled whole, then refused), on the
    machine's cores and on one thread, beside a plain loop over the same
    bytes; under callgrind, the instructions a line of the one-thread pass
    and of the hand loop."""
    zokps, zokbench = c.tool("zokps"), c.tool("zokbench")
    n = args.speed_calls
    c.say("script check against a plain loop: %d lines" % n)
    c.run_tool(["zokbench", "gen-script", str(n), "S_CHECK.ZKS", "--out", "S_CHK.PS"])
    with open(os.path.join(c.RUN, "S_CHECK.ZKS"), "a") as f:
        f.write("polyline pts 1 2 3\n")
    check, one, hand, from_chars = _alternating_timed([
        ([zokps, "--home", "home/ZOKDRV", "S_CHECK.ZKS"], 2),
        ([zokbench, "check-script", "S_CHECK.ZKS", "--threads", "1"], 0),
        ([zokbench, "scan-script", "S_CHECK.ZKS"], 0),
        ([zokbench, "scan-script-from-chars", "S_CHECK.ZKS"], 0)], c.RUN, args.speed_runs)
    size = os.path.getsize(os.path.join(c.RUN, "S_CHECK.ZKS"))
    peak = _peak_kib([zokps, "--home", "home/ZOKDRV", "S_CHECK.ZKS"], c.RUN)
    os.remove(os.path.join(c.RUN, "S_CHECK.ZKS"))
    instructions = None
    if not args.no_profile and shutil.which("valgrind"):
        c.say("callgrind: the script check and the hand loop, %d lines" % PROFILED_CHECK_LINES)
        instructions = {
            "one": _check_instructions(c, lambda s: [zokbench, "check-script", s, "--threads", "1"],
                                       PROFILED_CHECK_LINES, "one"),
            "hand": _check_instructions(c, lambda s: [zokbench, "scan-script", s], PROFILED_CHECK_LINES, "hand"),
        }
    return {"lines": n + 3, "bytes": size, "check": check, "one": one, "hand": hand, "from_chars": from_chars,
            "threads": min(os.cpu_count() or 1, CHECK_THREADS), "cores": os.cpu_count(),
            "instructions": instructions, "peak_kib": peak}


def measure(args, c):
    if args.no_speed:
        return None
    return {"write": measure_write(args, c), "profiles": measure_profiles(args, c), "zokps": measure_zokps(args, c),
            "start": measure_start(c), "check": measure_check(args, c)}


def _short_name(name):
    """A function's name without its parameter list."""
    if not name.endswith(")"):
        return name
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(name[i], 0)
        if depth == 0:
            return name[:i]
    return name


def _ms(s):
    return "%.2f" % (s * 1000.0) if s < 10 else "%.0f" % (s * 1000.0)


def _verdict(ok):
    return "holds" if ok else "**missed**"


CHECK_HEADING = "## The script check beside a plain loop over the same bytes"
CHECK_GOAL_START = "| the script check ≤"


def _check_section(ch, args):
    """The section on the script check, up to the goals."""
    L = []
    add = L.append
    add(CHECK_HEADING)
    add("")
    add("The lines script of %d lines (%.1f MB) with a faulty line added at its end: zokps reads, checks and "
        "spools it whole, then refuses it without a call (its first pass alone; the blocks of the script are "
        "checked on %d threads, this machine having %s cores). `zokbench check-script --threads 1` is the same "
        "first pass on one thread. Beside them, whole processes too: a hand loop that reads the same file in "
        "64 KiB blocks and takes every run of digits as a value, and the same loop handing every token to "
        "`std::from_chars`. Medians of %d rounds after a warm-up, the four run in turn in each round." % (
            ch["lines"], ch["bytes"] / 1e6, ch["threads"], ch["cores"], args.speed_runs))
    add("")
    add("| pass | ms | ns a line | MB/s | to the hand loop |")
    add("|---|---:|---:|---:|---:|")
    hand = ch["hand"][0]
    for label, key in (("zokps, the first pass (%d threads)" % ch["threads"], "check"),
                       ("the first pass on one thread", "one"), ("hand loop", "hand"),
                       ("std::from_chars loop", "from_chars")):
        t = ch[key][0]
        add("| %s | %s | %.0f | %.0f | %.2f |" % (label, _ms(t), 1e9 * t / ch["lines"], ch["bytes"] / t / 1e6,
                                                 t / hand))
    add("")
    if ch.get("peak_kib"):
        add("zokps's peak resident memory in this pass: %.1f MiB (GNU time); it holds a block of the script and "
            "its spooled form for each slot of the check, whatever the script's length." % (ch["peak_kib"] / 1024))
        add("")
    ins = ch.get("instructions")
    if ins and ins["one"] and ins["hand"]:
        add("Under callgrind, net of the same process on a one-line script (%d lines of 16 values): the first "
            "pass on one thread executes %.0f instructions a line (%.0f for each of its 16 values, the rest of "
            "the line's work included), the hand loop %.0f (%.2f ×)." % (
                PROFILED_CHECK_LINES, ins["one"], ins["one"] / 16, ins["hand"], ins["one"] / ins["hand"]))
        add("")
    return L


def _check_goal(ch):
    t = ch["check"][0] / ch["hand"][0]
    return "%s %.1f × a plain loop over the same bytes | %.2f × | %s |" % (CHECK_GOAL_START, CHECK_LOOP_GOAL, t,
                                                                         _verdict(t <= CHECK_LOOP_GOAL))


def update_check(path, ch, args):
    """Puts new figures of the script check into the results in place: its
    section, and its line of the goals."""
    with open(path) as f:
        text = f.read()
    start = text.index(CHECK_HEADING)
    end = text.index("| goal | measured | |", start)
    section = _check_section(ch, args)
    section[2:2] = ["This section and its line of the goals were measured again alone (`bench/compare "
                    "--only-script-check`) on %s." % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), ""]
    lines = text[:start] + "\n".join(section) + "\n" + text[end:]
    out = [(_check_goal(ch) if line.startswith(CHECK_GOAL_START) else line) for line in lines.split("\n")]
    with open(path, "w") as f:
        f.write("\n".join(out))


def write(path, m, args):
    if m is None:
        return
    L = []
    add = L.append
    add("")
    add("## The distance to the disk: the driver against write(2) of its own bytes")
    add("")
    add("Each workload's whole job (the creation of the driver to its closed file, the prologue copy included) "
        "at %d calls (the images: one page), beside a loop that writes the same number of bytes with write(2) "
        "in blocks of 64 KiB. Medians of %d alternating runs after a warm-up." % (args.speed_calls, args.speed_runs))
    add("")
    add("| workload | calls | bytes | driver ms | write(2) ms | ratio | fastest runs: ratio |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    ratios = {}
    for r in m["write"]:
        d, w = r["driver"], r["write"]
        ratio = d.median() / w.median()
        ratios[r["label"]] = ratio
        add("| %s | %d | %d | %s | %s | %.2f | %.2f |" % (r["label"], r["calls"], r["bytes"], _ms(d.median()),
                                                         _ms(w.median()), ratio, d.fastest() / w.fastest()))
    add("")
    prof = m["profiles"]
    if prof:
        add("Where the driver's instructions go, under callgrind (`zokbench W %d`, the driver's functions only, "
            "in instructions per call; the write(2) loop does no work of its own per byte):" % PROFILED_CALLS)
        add("")
        for w, (total, functions) in prof.items():
            add("- %s: %.0f instructions a call; %s." % (w, total, "; ".join(
                "`%s` %.0f" % (_short_name(name), n) for n, name in functions)))
        add("")

    add("## zokps against the driver and against dd of its job")
    add("")
    add("zokps playing the workload as a call script (a whole process: it checks and spools the script, then plays "
        "it), the driver's own time of the same job (zokbench, from the creation of the driver to the closed "
        "file), and `dd bs=64K` copying that job (a whole process). Medians of %d alternating runs." %
        args.speed_runs)
    add("")
    add("| workload | calls | script MB | zokps ms | driver ms | dd ms | zokps / driver | zokps / dd | same job |")
    add("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    zr = {}
    for r in m["zokps"]:
        z, d, dd = r["zokps"].median_wall(), r["driver"].median(), r["dd"].median_wall()
        zr[r["workload"]] = (z / d, z / dd)
        add("| %s | %d | %.1f | %s | %s | %s | %.2f | %.2f | %s |" % (
            r["workload"], r["calls"], r["script_bytes"] / 1e6, _ms(z), _ms(d), _ms(dd), z / d, z / dd,
            "yes" if r["same"] else "no"))
    add("")

    start = m["start"]
    if start:
        add("## Start-up")
        add("")
        add("Whole processes, %d runs each after a warm-up (median and fastest), and the instructions each "
            "executes under callgrind, the dynamic loader's included. The one-line script opens a workstation "
            "to a file; zokps closes it at the end (the prologue, the page end and the trailer)." % START_RUNS)
        add("")
        add("| process | median ms | fastest ms | instructions (M) |")
        add("|---|---:|---:|---:|")
        for r in start["rows"]:
            add("| %s | %.2f | %.2f | %s |" % (r["label"], 1000 * r["median"], 1000 * r["fastest"],
                                                "%.2f" % (r["instructions"] / 1e6) if r["instructions"] else "?"))
        add("")
        add("`ldd zokps` lists %d shared libraries: %s." % (len(start["libraries"]), ", ".join(
            "`%s`" % n for n in start["libraries"])))
        add("")

    L.extend(_check_section(m["check"], args))
    add("| goal | measured | |")
    add("|---|---|---|")
    r = ratios.get("lines")
    add("| lines: the driver ≤ %.0f × write(2) of its bytes | %.2f × | %s |" % (LINES_WRITE_GOAL, r,
                                                                           _verdict(r <= LINES_WRITE_GOAL)))
    r = ratios.get("text")
    add("| text: the driver ≤ %.0f × write(2) of its bytes | %.2f × | %s |" % (TEXT_WRITE_GOAL, r,
                                                                          _verdict(r <= TEXT_WRITE_GOAL)))
    if "lines" in zr:
        a, b = zr["lines"]
        add("| lines: zokps ≤ %.1f × the driver (≤ %.0f × dd of its job) | %.2f × the driver, %.2f × dd | %s |" % (
            ZOKPS_LINES_DRIVER_GOAL, ZOKPS_LINES_DD_GOAL, a, b, _verdict(a <= ZOKPS_LINES_DRIVER_GOAL)))
    if "text" in zr:
        b = zr["text"][1]
        add("| text: zokps ≤ %.0f × dd of its job | %.2f × | %s |" % (ZOKPS_TEXT_DD_GOAL, b,
                                                                   _verdict(b <= ZOKPS_TEXT_DD_GOAL)))
    if start:
        base = start["rows"][0]["median"]
        one = start["rows"][2]["median"]
        add("| a one-line script ≤ %.0f × starting the smallest C program | %.2f × | %s |" % (
            START_GOAL, one / base, _verdict(one / base <= START_GOAL)))
    add(_check_goal(m["check"]))
    add("")
    with open(path, "a") as f:
        f.write("\n".join(L))
