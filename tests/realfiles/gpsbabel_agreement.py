#!/usr/bin/env python3
"""Real GPX and OziExplorer files through tesk and through GPSBabel.

For every file of a folder of real files (other programs' GPX, .PLT, .WPT,
.RTE), both programs convert it to GPX 1.1 and the two results are compared:
tesk must keep at least the waypoints, route points, track points and tracks
GPSBabel keeps, with their full names, times (to the second) and elevations
(to the centimetre). A difference that is GPSBabel's, not tesk's, is allowed
where the table below explains it. Prints one line per file and exits 1 when a
difference is left unexplained, 77 (skip) without GPSBabel or the folder.

    gpsbabel_agreement.py TESK FOLDER
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "{http://www.topografix.com/GPX/1/1}"

# Differences that come from GPSBabel's reading of a file, by file name and
# kind of difference.
EXPLAINED = {
    # An empty <ele/> is no elevation; GPSBabel reads it as 0 m.
    ("georust__wahoo_example.gpx", "elevation"): "empty <ele/> is no elevation (GPSBabel: 0 m)",
    # A .PLT marks only where the line breaks: tesk reads the breaks as the
    # segments of one track, GPSBabel as tracks; the points are the same.
    ("mapsoft2__20040222_full.plt", "count trk"): "breaks of a .PLT are segments of its track",
    ("mapsoft2__test.plt", "count trk"): "breaks of a .PLT are segments of its track",
}

# GPSBabel names the unnamed points it writes "WPT001", "RPT001", "TPT001"...;
# tesk leaves them unnamed, as the file did.
INVENTED_NAME = re.compile(r"^(WPT|RPT|TPT)\d{3}$")


def same_name(ref_name, tesk_name):
    return ref_name == tesk_name or (tesk_name == "" and INVENTED_NAME.match(ref_name) is not None)


KINDS = {".gpx": "gpx", ".plt": "ozi", ".wpt": "ozi", ".rte": "ozi"}


def read_gpx(path):
    root = ET.parse(path).getroot()

    def point(e):
        ele = e.find(NS + "ele")
        time = e.find(NS + "time")
        name = e.find(NS + "name")
        return {
            "lat": float(e.get("lat")),
            "lon": float(e.get("lon")),
            "ele": float(ele.text) if ele is not None and ele.text and ele.text.strip() else None,
            "time": time.text.strip() if time is not None and time.text else None,
            "name": (name.text or "").strip() if name is not None else "",
        }

    def own_name(e):
        name = e.find(NS + "name")
        return (name.text or "").strip() if name is not None else ""

    out = {"wpt": [point(w) for w in root.iter(NS + "wpt")], "rtept": [], "trkpt": [], "trk": 0, "rte": 0,
           "names": []}
    for r in root.iter(NS + "rte"):
        out["rte"] += 1
        out["names"].append(("route", own_name(r)))
        out["rtept"] += [point(p) for p in r.iter(NS + "rtept")]
    for t in root.iter(NS + "trk"):
        points = [point(p) for p in t.iter(NS + "trkpt")]
        if points:
            out["trk"] += 1
            out["names"].append(("track", own_name(t)))
        out["trkpt"] += points
    return out


def metres(a, b):
    dlat = math.radians(a["lat"] - b["lat"])
    dlon = math.radians(a["lon"] - b["lon"]) * math.cos(math.radians(a["lat"]))
    return 6371000 * math.hypot(dlat, dlon)


def seconds(text):
    # "YYYY-MM-DDThh:mm:ss[.fff]Z" as seconds of the day plus the day's text.
    date, clock = text.rstrip("Z").split("T")
    h, m, s = clock.split(":")
    return date, int(h) * 3600 + int(m) * 60 + float(s)


def compare(name, ref, tes):
    """Differences as (kind, text); kinds: "count wpt" (and rtept, trkpt, trk), name,
    time, elevation, position."""
    found = []
    for what, name in ref["names"]:
        if name and (what, name) not in tes["names"]:
            found.append(("name", f"{what} {name!r} missing"))
    # Waypoints are counted by the pairing below: the store keeps one record of
    # a point listed twice at one place (the cleaning's de-duplication, -s
    # keeps both), and a waypoint that is also a route point of its name and
    # place is that route point (route-waypoint pruning moves its data there).
    for kind in ("rtept", "trkpt", "trk"):
        n_ref = len(ref[kind]) if isinstance(ref[kind], list) else ref[kind]
        n_tes = len(tes[kind]) if isinstance(tes[kind], list) else tes[kind]
        if n_tes < n_ref:
            found.append((f"count {kind}", f"{kind}: GPSBabel {n_ref}, tesk {n_tes}"))
    # Waypoints pair by full name and place (files may list them in any order).
    pairs = []
    candidates = tes["wpt"] + tes["rtept"]
    for w in ref["wpt"]:
        near = [t for t in candidates if same_name(w["name"], t["name"]) and metres(t, w) < 1.0]
        if not near:
            found.append(("name", f"waypoint {w['name']!r} at {w['lat']:.6f},{w['lon']:.6f} missing"))
        else:
            pairs.append((w, near[0]))
    for kind in ("rtept", "trkpt"):
        for i, (r, t) in enumerate(zip(ref[kind], tes[kind])):
            if metres(r, t) > 0.2:
                found.append(("position", f"{kind} {i}: {metres(r, t):.2f} m apart"))
                break
            if r["name"] and not same_name(r["name"], t["name"]):
                found.append(("name", f"{kind} {i}: {r['name']!r} became {t['name']!r}"))
                break
            pairs.append((r, t))
    time_faults = ele_faults = 0
    for r, t in pairs:
        if r["time"]:
            if not t["time"]:
                time_faults += 1
            else:
                (dr, sr), (dt, st) = seconds(r["time"]), seconds(t["time"])
                if dr != dt or abs(sr - st) >= 1.0:
                    time_faults += 1
        if r["ele"] is not None and (t["ele"] is None or abs(r["ele"] - t["ele"]) > 0.01):
            ele_faults += 1
    if time_faults:
        found.append(("time", f"{time_faults} points without GPSBabel's time (to the second)"))
    if ele_faults:
        found.append(("elevation", f"{ele_faults} points without GPSBabel's elevation (to 1 cm)"))
    return found


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=300)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tesk, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not shutil.which("gpsbabel"):
        print("SKIP: gpsbabel is not installed")
        return 77
    if not os.path.isdir(folder):
        print(f"SKIP: no real files in {folder}")
        return 77
    unexplained = 0
    files = sorted(f for f in os.listdir(folder) if os.path.splitext(f)[1].lower() in KINDS)
    with tempfile.TemporaryDirectory() as work:
        for f in files:
            path = os.path.join(folder, f)
            kind = KINDS[os.path.splitext(f)[1].lower()]
            ref_path, tes_path = os.path.join(work, "ref.gpx"), os.path.join(work, "tesk.gpx")
            for p in (ref_path, tes_path):
                if os.path.exists(p):
                    os.remove(p)
            babel = run(["gpsbabel", "-i", kind, "-f", path, "-o", "gpx,gpxver=1.1", "-F", ref_path], work)
            if babel.returncode != 0 or not os.path.exists(ref_path):
                print(f"{f}: GPSBabel cannot read it; not compared")
                continue
            ours = run([tesk, "-i", path, "-o", tes_path], work)
            if ours.returncode != 0 or not os.path.exists(tes_path):
                print(f"{f}: UNEXPLAINED tesk exit {ours.returncode}: {ours.stderr.strip()[:200]}")
                unexplained += 1
                continue
            differences = compare(f, read_gpx(ref_path), read_gpx(tes_path))
            lines = []
            for kind_of, text in differences:
                reason = EXPLAINED.get((f, kind_of))
                if reason:
                    lines.append(f"{text} (explained: {reason})")
                else:
                    lines.append(f"UNEXPLAINED {text}")
                    unexplained += 1
            print(f"{f}: " + ("; ".join(lines) if lines else "tesk keeps all GPSBabel keeps"))
    print(f"{len(files)} files, {unexplained} unexplained differences")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
