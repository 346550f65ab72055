#!/usr/bin/env python3
"""Reads every real KML, KMZ and GeoJSON file of a directory tree with tesk
and with GPSBabel and compares what each takes from it: waypoints, route
points, track points, and the times and altitudes among them.

    tools/check_real_kml_geojson.py TESK DIR...

A file passes when tesk takes at least what GPSBabel takes in every count,
or, where GPSBabel refuses the file, when tesk says why in a message. GPSBabel
reads a KMZ through its inner .kml document. Prints one line per file and
exits non-zero when a file fails.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

COUNTS = ("wpt", "rtept", "trkpt", "time", "ele")


def counts(gpx):
    """Points of a GPX text by kind, and the distinct positions, positions
    with times and positions with altitudes among them (the store keeps one
    waypoint of a name, where GPSBabel keeps each copy)."""
    result = dict.fromkeys(COUNTS, 0)
    places, timed, high = set(), set(), set()
    for match in re.finditer(r"<(wpt|rtept|trkpt)\b(.*?)</\1>", gpx, re.S):
        result[match.group(1)] += 1
        head, body = match.group(2).split(">", 1) if ">" in match.group(2) else (match.group(2), "")
        lat = re.search(r'lat="([^"]*)"', head)
        lon = re.search(r'lon="([^"]*)"', head)
        place = (round(float(lat.group(1)), 6), round(float(lon.group(1)), 6)) if lat and lon else None
        places.add(place)
        time = re.search(r"<time>([^<.Z]*)", body)
        if time:
            result["time"] += 1
            timed.add((place, time.group(1)))
        ele = re.search(r"<ele>([^<]*)", body)
        if ele:
            result["ele"] += 1
            high.add((place, round(float(ele.group(1)), 1)))
    result["places"], result["timed"], result["high"] = len(places), len(timed), len(high)
    return result


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, errors="replace")


def check(tesk, path, work):
    name = os.path.basename(path)
    lower = name.lower()
    source = path
    if lower.endswith(".kmz"):
        with zipfile.ZipFile(path) as archive:
            inner = next((n for n in archive.namelist() if n.lower().endswith(".kml")), None)
            if inner is None:
                source = None
            else:
                source = os.path.join(work, "inner.kml")
                with open(source, "wb") as out:
                    out.write(archive.read(inner))
    kind = "kml" if lower.endswith((".kml", ".kmz")) else "geojson"
    babel = {"ok": False}
    if source:
        for f in ("ref.gpx",):
            if os.path.exists(os.path.join(work, f)):
                os.remove(os.path.join(work, f))
        r = run(["gpsbabel", "-i", kind, "-f", source, "-o", "gpx", "-F", "ref.gpx"], work)
        if r.returncode == 0 and os.path.exists(os.path.join(work, "ref.gpx")):
            babel = counts(open(os.path.join(work, "ref.gpx"), encoding="utf-8", errors="replace").read())
            babel["ok"] = True
    if os.path.exists(os.path.join(work, "tesk.gpx")):
        os.remove(os.path.join(work, "tesk.gpx"))
    r = run([tesk, "-i", path, "-o", "tesk.gpx"], work)
    messages = (r.stderr + r.stdout).strip().replace("\n", " | ")
    ours = counts(open(os.path.join(work, "tesk.gpx"), encoding="utf-8", errors="replace").read()) \
        if os.path.exists(os.path.join(work, "tesk.gpx")) else dict.fromkeys(COUNTS, 0)
    # GPSBabel takes a route's points as waypoints or track points where
    # tesk keeps a route: distinct positions are compared, not kinds.
    if babel["ok"]:
        short = [k for k in ("places", "timed", "high") if ours[k] < babel[k]]
        verdict = "ok" if not short else "SHORT " + ",".join(short)
    else:
        verdict = "ok (GPSBabel refuses it)" if messages else "SILENT"
    fmt = lambda c: "w%d r%d t%d, %d places %d timed %d with ele" % (
        tuple(c[k] for k in COUNTS[:3]) + (c["places"], c["timed"], c["high"]))
    print("%-46s %-22s tesk %-44s gpsbabel %-44s %s" % (
        name, verdict, fmt(ours), fmt(babel) if babel["ok"] else "refused", messages[:160]))
    return verdict.startswith("ok")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tesk = os.path.abspath(sys.argv[1])
    files = []
    for top in sys.argv[2:]:
        for root, _, names in os.walk(top):
            files += [os.path.join(root, n) for n in names
                      if n.lower().endswith((".kml", ".kmz", ".geojson", ".json"))]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for path in sorted(files):
            failed += not check(tesk, os.path.abspath(path), work)
    print("%d files, %d failed" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
