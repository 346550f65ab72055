#!/usr/bin/env python3
"""Compares the track tesk reads from NMEA logs with gpsd's gpsdecode.

    gpsdecode_agreement.py TESK LOG_DIR [LOG...]

For every log, the track points tesk writes to GPX are set against the TPV
reports of gpsdecode that have a 2D or 3D fix and a position: times to the
second, and to the millisecond where tesk's GPX gives a fraction of the
second, positions and altitudes within 0.01 m. Prints one line per log and a
summary; exits 1 when a log differs in a way its entry in EXPLAINED does
not account for, 77 when gpsdecode or the logs are missing.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta, timezone

# Differences every log may show, and why.
EVERY_LOG = {
    "tesk only (first epoch)":
        "gpsd reports a cycle when it sees the sentence it has learned ends one, so the first cycle of a "
        "log never comes out; tesk merges it like every other epoch",
    "date moved by gpsd (week rollover)":
        "gpsd moves a date older than its own release on by 1024 GPS weeks; tesk keeps the date of the log",
    "gpsd point without time":
        "gpsd reports a fix before the log has given it a time of day (a GLL without time, a position "
        "before the first timed sentence); tesk places an epoch only by its time",
    "gpsd reports a second twice":
        "gpsd reports several times within one second (a report per sentence, or epochs a fraction of a "
        "second apart); the stored times are to the second, so the points are compared by second",
}

# What a single log shows besides, and why. Keys: the kinds printed per log.
EXPLAINED = {
    "garmin48.log": {
        "tesk only (inside)": "the GLL of the first cycle carries a time one second on (the log's own note): "
                              "tesk takes it as an epoch, gpsd drops it with the first cycle",
    },
    "gp-320fw-2019-04-06-overflow.log": {
        "tesk only (inside)": "the cycle of 23:57:26 lacks the GLL that gpsd takes as the end of a cycle, "
                              "so gpsd folds that epoch into the next one",
    },
    "hemi.log": {
        "tesk only (inside)": "GGA says quality 1 with a position but 00 satellites used: gpsd reports "
                              "mode 1 (no fix) for those half-second epochs, tesk goes by the quality",
        "position differs": "half-second epochs: the two points of one second are paired by second",
        "altitude differs": "half-second epochs: the two points of one second are paired by second",
    },
    "nmea-fuzzy-cases.log": {
        "position differs": "several GGA sentences with one time and different positions: one epoch for "
                            "tesk, which keeps the first; gpsd reports each",
        "altitude differs": "the same sentences as for the positions",
    },
    "rst39.log": {
        "position differs": "RMC at whole seconds, GGA ten times a second: the epochs of one second are "
                            "paired by second and the RMC epoch has no altitude",
        "altitude only in gpsd": "the same epochs: the RMC-only epoch at the whole second has no altitude",
        "tesk only (inside)": "with the fractions of the second compared: gpsd's first cycle holds both the "
                              "RMC at .00 and the GGA at .10, so the second epoch of the log has no report",
    },
    "sl869.log": {
        "altitude only in gpsd": "epochs at .000 and .990 of one second: the RMC and GGA of each pair up by "
                                 "second, not by the epoch",
    },
    "quectel-l76k-dual.log": {
        "altitude only in tesk": "receiver binary and sentences share lines: tesk finds the GGA after the "
                                 "binary of three epochs that gpsd's packet sniffer loses",
        "altitude only in gpsd": "the same lines: at one epoch gpsd recovers a GGA that tesk drops as damaged",
    },
    "ublox-zed-f9r.log": {
        "altitude differs": "gpsd also decodes the u-blox binary messages (NAV-PVT) between the sentences, "
                            "with centimetre altitudes; tesk reads the sentences only",
        "position differs": "the binary NAV-PVT reports, as for the altitudes",
    },
}

POSITION_TOLERANCE_M = 0.01
ALTITUDE_TOLERANCE_M = 0.01
WEEK_ROLLOVER = timedelta(weeks=1024)


def metres(lat1, lon1, lat2, lon2):
    dlat = math.radians(lat2 - lat1) * 6371000.0
    dlon = math.radians(lon2 - lon1) * 6371000.0 * math.cos(math.radians((lat1 + lat2) / 2))
    return math.hypot(dlat, dlon)


def milliseconds(fraction):
    """Milliseconds of a time's fraction (".25"), None when it has none."""
    return None if not fraction else int(round(float(fraction) * 1000))


def tesk_points(tesk, log, work):
    out = os.path.join(work, "out.gpx")
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run([tesk, "-i", log, "-o", out], capture_output=True, text=True,
                         env=dict(os.environ, TZ="UTC"))
    points = []
    if not os.path.exists(out):
        return points, run.stderr
    text = open(out, encoding="utf-8").read()
    for m in re.finditer(r'<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">(.*?)</trkpt>', text, re.S):
        body = m.group(3)
        ele = re.search(r"<ele>([-0-9.]+)</ele>", body)
        when = re.search(r"<time>([^<.Z]+)(\.[0-9]+)?Z</time>", body)
        points.append({
            "lat": float(m.group(1)), "lon": float(m.group(2)),
            "alt": float(ele.group(1)) if ele else None,
            "time": datetime.strptime(when.group(1), "%Y-%m-%dT%H:%M:%S").replace(tzinfo=timezone.utc),
            "ms": milliseconds(when.group(2)),
        })
    return points, run.stderr


def gpsd_points(log):
    with open(log, "rb") as f:
        run = subprocess.run(["gpsdecode"], stdin=f, capture_output=True)
    points = []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        try:
            r = json.loads(line)
        except ValueError:
            continue
        if r.get("class") != "TPV" or r.get("mode", 0) < 2 or "lat" not in r or "lon" not in r:
            continue
        when, ms = None, None
        if "time" in r:
            when = datetime.strptime(r["time"][:19], "%Y-%m-%dT%H:%M:%S").replace(tzinfo=timezone.utc)
            ms = milliseconds(r["time"][19:].rstrip("Z")) or 0
        points.append({"lat": r["lat"], "lon": r["lon"], "alt": r.get("altMSL", r.get("alt")), "time": when,
                       "ms": ms})
    return points


def compare(tesk_list, gpsd_list):
    """Kinds of difference, each with a count."""
    kinds = {}

    def note(kind, n=1):
        kinds[kind] = kinds.get(kind, 0) + n

    by_second = {}
    for p in gpsd_list:
        if p["time"] is None:
            note("gpsd point without time")
            continue
        by_second.setdefault(p["time"], []).append(p)
    # gpsd moves dates that lie before its own release forward by 1024 GPS
    # weeks; tesk keeps the date the log gives.
    shift = max((k * WEEK_ROLLOVER for k in (0, 1, 2)),
                key=lambda d: sum(p["time"] + d in by_second for p in tesk_list))
    if shift:
        note("date moved by gpsd (week rollover)")
    matched = set()
    for p in tesk_list:
        key = p["time"] + shift
        candidates = by_second.get(key)
        # Where tesk gives the fraction of the second, only the report of the
        # same millisecond is its pair.
        if candidates and p["ms"] is not None:
            candidates = [c for c in candidates if c["ms"] == p["ms"]]
        if not candidates:
            where = "first epoch" if p is tesk_list[0] else "last epoch" if p is tesk_list[-1] else "inside"
            note("tesk only (%s)" % where)
            continue
        matched.add(key)
        # Epochs a fraction of a second apart share their second: the nearest
        # report of that second, by position and altitude, is the pair.
        g = min(candidates, key=lambda c: metres(p["lat"], p["lon"], c["lat"], c["lon"]) +
                (abs(p["alt"] - c["alt"]) if p["alt"] is not None and c["alt"] is not None else 0))
        if metres(p["lat"], p["lon"], g["lat"], g["lon"]) > POSITION_TOLERANCE_M:
            note("position differs")
        if (p["alt"] is None) != (g["alt"] is None):
            note("altitude only in tesk" if g["alt"] is None else "altitude only in gpsd")
        elif p["alt"] is not None and abs(p["alt"] - g["alt"]) > ALTITUDE_TOLERANCE_M:
            note("altitude differs")
    gpsd_only = sum(len(v) for k, v in by_second.items() if k not in matched)
    if gpsd_only:
        note("gpsd only", gpsd_only)
    extra = sum(len(v) - 1 for k, v in by_second.items() if k in matched and len(v) > 1)
    if extra:
        note("gpsd reports a second twice", extra)
    return kinds


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tesk, log_dir = sys.argv[1], sys.argv[2]
    if not os.path.isdir(log_dir) or subprocess.run(["sh", "-c", "command -v gpsdecode"],
                                                     capture_output=True).returncode != 0:
        print("gpsdecode or the logs are missing: agreement not checked")
        return 77
    logs = sys.argv[3:] or sorted(f for f in os.listdir(log_dir) if f.endswith(".log"))
    agree = explained = unexplained = 0
    with tempfile.TemporaryDirectory() as work:
        for name in logs:
            log = os.path.join(log_dir, name)
            mine, _ = tesk_points(tesk, log, work)
            theirs = gpsd_points(log)
            kinds = compare(mine, theirs)
            allowed = dict(EVERY_LOG, **EXPLAINED.get(name, {}))
            open_kinds = [k for k in kinds if k not in allowed]
            status = "agree" if not kinds else ("explained" if not open_kinds else "DIFFERS")
            agree += status == "agree"
            explained += status == "explained"
            unexplained += status == "DIFFERS"
            detail = ", ".join(f"{k}: {n}" for k, n in sorted(kinds.items()))
            print(f"{name:40s} tesk {len(mine):5d} gpsd {len(theirs):5d}  {status}  {detail}")
            if status == "explained" and os.environ.get("VERBOSE"):
                for k in kinds:
                    print(f"    {k}: {allowed[k]}")
    print(f"{len(logs)} logs: {agree} agree, {explained} differ as explained, {unexplained} differ unexplained")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
