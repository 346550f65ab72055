#!/usr/bin/env python3
"""Whole conversions timed side by side: tesk, GPSBabel and a lower bound.

The lower bounds are bench/lower_bound.cpp (cmake --build build --target
tesk_lower_bound): the simplest converters giving tesk's bytes on these
inputs, or, where a parser sets the floor (GPX, KML and TCX with Expat,
GeoJSON with RapidJSON), the bare parse of the same file: the whole file in
one call, and for the XML readers also fed in 256 KiB blocks as a streaming
reader must (Expat then keeps its line count per block). Every round runs
the three programs of a conversion one after the other, single-threaded;
the table gives the medians of the per-round ratios, the median seconds and
the peak memory (KiB, largest over the rounds), whether the lower bound's
output has tesk's bytes, and the sha256 of tesk's output (the same before
and after a change that must keep the output; TESK_NOW fixes the clock).

Inputs are generated (bench/generate_inputs.py): a track of N points
(default 1,000,000) as .PLT, native .TXT and GPX; 65,500 waypoints as .WPT
(written by tesk from the generated native text). KML, GeoJSON, TCX, FIT
and NMEA forms of the track are written by tesk from the GPX track.

  bench/compare.py [--tesk build/tesk] [--lower build/tesk_lower_bound]
                   [--points N] [--rounds R] [--only NAME,...] [--no-babel]
                   [--memory-points M]   (also: peak memory of .PLT -> .PLT
                                          on an M-point track)
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv, cwd):
    """Runs argv; returns (seconds, peak KiB). Exits on failure. The peak comes
    from /usr/bin/time: a child of this script would inherit the script's own
    peak, which Linux carries over an exec."""
    report = os.path.join(cwd, ".time")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode(errors="replace")))
    with open(report) as f:
        kib = int(f.read().split()[-1])
    return seconds, kib


def sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    return sha(a) == sha(b)


def conversions(tesk, lower):
    """name, tesk argv, gpsbabel argv, lower-bound argv, tesk output, lower output (None: bare parse)."""
    t = [tesk, "-f", "0"]
    return [
        (".PLT -> .GPL", t + ["-i", "track.plt", "-o", "t.gpl"],
         ["-t", "-i", "ozi", "-f", "track.plt", "-o", "gpl", "-F", "b.gpl"],
         [lower, "plt-gpl", "track.plt", "l.gpl"], "t.gpl", "l.gpl"),
        (".PLT -> .PLT", t + ["-i", "track.plt", "-o", "t.plt"],
         ["-t", "-i", "ozi", "-f", "track.plt", "-o", "ozi", "-F", "b.plt"],
         [lower, "plt-plt", "track.plt", "l.plt"], "t.plt", "l.plt"),
        (".PLT -> .GPX", t + ["-i", "track.plt", "-o", "t.gpx"],
         ["-t", "-i", "ozi", "-f", "track.plt", "-o", "gpx", "-F", "b.gpx"],
         [lower, "plt-gpx", "track.plt", "l.gpx"], "t.gpx", "l.gpx"),
        (".TXT -> .PLT", t + ["-i", "track.txt", "-o", "t_txt.plt"],
         None,  # GPSBabel reads no native text of tesk's
         [lower, "txt-plt", "track.txt", "l_txt.plt"], "t_txt.plt", "l_txt.plt"),
        (".WPT -> .WPT", [tesk, "-i", "waypoints.wpt", "-o", "t.wpt"],
         ["-w", "-i", "ozi", "-f", "waypoints.wpt", "-o", "ozi", "-F", "b.wpt"],
         [lower, "wpt-wpt", "waypoints.wpt", "l.wpt"], "t.wpt", "l.wpt"),
        (".WPT -> .GPX", [tesk, "-i", "waypoints.wpt", "-o", "t_wpt.gpx"],
         ["-w", "-i", "ozi", "-f", "waypoints.wpt", "-o", "gpx", "-F", "b_wpt.gpx"],
         [lower, "wpt-gpx", "waypoints.wpt", "l_wpt.gpx"], "t_wpt.gpx", "l_wpt.gpx"),
        (".GPX -> .PLT", t + ["-i", "track.gpx", "-o", "t_gpx.plt"],
         ["-t", "-i", "gpx", "-f", "track.gpx", "-o", "ozi", "-F", "b_gpx.plt"],
         [lower, "xml", "track.gpx"], "t_gpx.plt", None),
        (".KML -> .PLT", t + ["-i", "track.kml", "-o", "t_kml.plt"],
         ["-t", "-i", "kml", "-f", "track.kml", "-o", "ozi", "-F", "b_kml.plt"],
         [lower, "xml", "track.kml"], "t_kml.plt", None),
        (".GEOJSON -> .PLT", t + ["-i", "track.geojson", "-o", "t_geojson.plt"],
         ["-t", "-i", "geojson", "-f", "track.geojson", "-o", "ozi", "-F", "b_geojson.plt"],
         [lower, "json", "track.geojson"], "t_geojson.plt", None),
        (".TCX -> .PLT", t + ["-i", "track.tcx", "-o", "t_tcx.plt"],
         ["-t", "-i", "gtrnctr", "-f", "track.tcx", "-o", "ozi", "-F", "b_tcx.plt"],
         [lower, "xml", "track.tcx"], "t_tcx.plt", None),
        # The XML readers against Expat's bare parse fed in 256 KiB blocks, as a
        # reader that keeps memory flat must feed it (GPSBabel is not run again).
        (".GPX -> .PLT, streamed parse", t + ["-i", "track.gpx", "-o", "t_gpx.plt"],
         None, [lower, "xml-streamed", "track.gpx"], "t_gpx.plt", None),
        (".KML -> .PLT, streamed parse", t + ["-i", "track.kml", "-o", "t_kml.plt"],
         None, [lower, "xml-streamed", "track.kml"], "t_kml.plt", None),
        (".TCX -> .PLT, streamed parse", t + ["-i", "track.tcx", "-o", "t_tcx.plt"],
         None, [lower, "xml-streamed", "track.tcx"], "t_tcx.plt", None),
        (".FIT -> .PLT", t + ["-i", "track.fit", "-o", "t_fit.plt"],
         ["-t", "-i", "garmin_fit", "-f", "track.fit", "-o", "ozi", "-F", "b_fit.plt"],
         None, "t_fit.plt", None),
        (".NMEA -> .PLT", t + ["-i", "track.nmea", "-o", "t_nmea.plt"],
         ["-t", "-i", "nmea", "-f", "track.nmea", "-o", "ozi", "-F", "b_nmea.plt"],
         None, "t_nmea.plt", None),
        (".PLT -> .GEOJSON", t + ["-i", "track.plt", "-o", "t.geojson"],
         ["-t", "-i", "ozi", "-f", "track.plt", "-o", "geojson", "-F", "b.geojson"],
         None, "t.geojson", None),
        (".PLT -> .KML", t + ["-i", "track.plt", "-o", "t.kml"],
         ["-t", "-i", "ozi", "-f", "track.plt", "-o", "kml", "-F", "b.kml"],
         None, "t.kml", None),
    ]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tesk", default=os.path.join(HERE, "..", "build", "tesk"))
    ap.add_argument("--lower", default=os.path.join(HERE, "..", "build", "tesk_lower_bound"))
    ap.add_argument("--points", type=int, default=1000000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--no-babel", action="store_true")
    ap.add_argument("--memory-points", type=int, default=0)
    ap.add_argument("--keep", help="directory to generate into and keep (default: a temporary one)")
    args = ap.parse_args()
    tesk = os.path.realpath(args.tesk)
    lower = os.path.realpath(args.lower)
    babel = None if args.no_babel else shutil.which("gpsbabel")
    os.environ.setdefault("TESK_NOW", "1000000000")
    os.environ["LC_ALL"] = "C"
    work = args.keep or tempfile.mkdtemp(prefix="tesk-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        if not os.path.exists(os.path.join(work, "track.plt")):
            subprocess.run([sys.executable, os.path.join(HERE, "generate_inputs.py"), work, str(args.points)],
                           check=True)
            made = [("waypoints.txt", "waypoints.wpt")] + [("track.gpx", "track." + x)
                                                          for x in ("kml", "geojson", "tcx", "fit", "nmea")]
            for source, target in made:
                run([tesk, "-f", "0", "-i", source, "-o", target], work)
        rows = []
        only = [x.strip().upper() for x in args.only.split(",") if x.strip()]
        for name, t_argv, b_argv, l_argv, t_out, l_out in conversions(tesk, lower):
            if only and not any(o in name.upper() for o in only):
                continue
            times = {"tesk": [], "babel": [], "lower": []}
            memory = {"tesk": 0, "babel": 0, "lower": 0}
            for _ in range(args.rounds):
                programs = [("tesk", t_argv)]
                if babel and b_argv:
                    programs.append(("babel", [babel] + b_argv))
                if l_argv and os.path.exists(lower):
                    programs.append(("lower", l_argv))
                for key, argv in programs:
                    seconds, kib = run(argv, work)
                    times[key].append(seconds)
                    memory[key] = max(memory[key], kib)
            rows.append((name, times, memory, t_out, l_out))
            print_row(rows[-1], work, flush=True)
        print()
        print_table(rows, work, args)
        if args.memory_points:
            big = os.path.join(work, "big")
            os.makedirs(big, exist_ok=True)
            subprocess.run([sys.executable, "-c",
                            "import sys; sys.path.insert(0, %r); import generate_inputs as g; "
                            "g.write_track(%r, %d)" % (HERE, os.path.join(big, "track.plt"), args.memory_points)],
                           check=True)
            seconds, kib = run([tesk, "-f", "0", "-i", "track.plt", "-o", "t.plt"], big)
            print("%d-point .PLT -> .PLT (-f 0): %.2f s, peak %d KiB" % (args.memory_points, seconds, kib))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def ratio(a, b):
    """Median of the per-round ratios a[i] / b[i]."""
    if not a or not b:
        return None
    return statistics.median(x / y for x, y in zip(a, b) if y > 0)


def print_row(row, work, flush=False):
    name, times, memory, _, _ = row
    parts = ["%-17s" % name]
    for key in ("tesk", "babel", "lower"):
        if times[key]:
            parts.append("%s %.3f s %d KiB" % (key, statistics.median(times[key]), memory[key]))
    print("  ".join(parts), flush=flush)


def fmt(value, digits=1):
    return "-" if value is None else "%.*f" % (digits, value)


def print_table(rows, work, args):
    print("%d-point track (-f 0), 65,500 waypoints; %d rounds, medians of paired ratios" % (args.points, args.rounds))
    print("| conversion | tesk s | GPSBabel s | lower s | GPSBabel / tesk | tesk / lower | tesk peak KiB | "
          "GPSBabel peak KiB | same bytes | tesk output sha256 |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, times, memory, t_out, l_out in rows:
        med = {k: (statistics.median(v) if v else None) for k, v in times.items()}
        same = "-"
        if l_out and os.path.exists(os.path.join(work, l_out)):
            same = "yes" if same_bytes(os.path.join(work, t_out), os.path.join(work, l_out)) else "NO"
        elif times["lower"]:
            same = "bare parse"
        print("| %s | %s | %s | %s | %s | %s | %d | %s | %s | %s |" % (
            name, fmt(med["tesk"], 3), fmt(med["babel"], 2), fmt(med["lower"], 3),
            fmt(ratio(times["babel"], times["tesk"])), fmt(ratio(times["tesk"], times["lower"]), 2),
            memory["tesk"], memory["babel"] or "-", same, sha(os.path.join(work, t_out))))


if __name__ == "__main__":
    main()
