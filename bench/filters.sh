#!/usr/bin/env bash
# Benchmarks of the filters: --simplify on a single N-point track (GPX to
# GPX, -f 0), the time of the simplification alone (the run minus the same
# conversion without it); on N/10 points the same beside GPSBabel's
# "-x simplify,crosstrack" with the same error (its simplification takes
# quadratic time: minutes on a million points) and the points each keeps; then --time-shift over M points
# (.PLT to .PLT with -f 0) and M/10 points: the peak memory must not grow with
# the track.
#   bench/filters.sh [path/to/tesk] [simplify points] [time-shift points]
# GPSBABEL_POINTS=N compares on N points instead of a tenth (a million: an hour).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tesk=$(realpath "${1:-$here/../build/tesk}")
points=${2:-1000000}
shift_points=${3:-10000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

tenth=${GPSBABEL_POINTS:-$((points / 10))}
python3 - "$points" "$shift_points" "$tenth" <<'PY'
import random, sys
points, shift_points = int(sys.argv[1]), int(sys.argv[2])
# One segment: a walk with a heading that drifts, a point a second.
def gpx(path, points):
  import math
  rng = random.Random(25)
  lat, lon, heading = 47.0, -122.0, 0.0
  with open(path, "w") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="bench" '
              'xmlns="http://www.topografix.com/GPX/1/1">\n<trk><name>bench</name><trkseg>\n')
    for i in range(points):
        heading += rng.gauss(0, 0.2)
        lat += 0.00002 * math.cos(heading)
        lon += 0.00003 * math.sin(heading)
        out.write('<trkpt lat="%.6f" lon="%.6f"><time>2000-01-%02dT%02d:%02d:%02dZ</time></trkpt>\n'
                  % (lat, lon, 1 + i // 86400, i // 3600 % 24, i // 60 % 60, i % 60))
    out.write("</trkseg></trk>\n</gpx>\n")
gpx("single.gpx", points)
gpx("single_tenth.gpx", int(sys.argv[3]))
def plt(path, count):
    with open(path, "w", newline="") as out:
        out.write("OziExplorer Track Point File Version 2.0\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n")
        out.write("0,2,255,bench,0\r\n%d\r\n" % count)
        for i in range(count):
            out.write("%11.6f,%11.6f,%d,-777,%11.7f\r\n" % (47 + (i % 1000) * 1e-5, -122 + i // 1000 * 1e-5,
                                                            1 if i == 0 else 0, 36000 + i / 86400.0))
plt("shift.plt", shift_points)
plt("shift_tenth.plt", max(1, shift_points // 10))
PY

# measure LABEL COMMAND...: runs the command once, prints seconds and peak KiB.
measure() {
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$label: failed"; cat "$work/stderr.txt"; return 1; }
  read -r seconds kib < "$work/time.txt"
  printf '%-56s %8.2f s %9d KiB\n' "$label" "$seconds" "$kib"
  last_seconds=$seconds
}
count_points() { grep -c "<trkpt" "$1"; }

measure "tesk $points-point .GPX -> .GPX (-f 0)" "$tesk" -f 0 -i single.gpx -o plain.gpx
plain=$last_seconds
measure "tesk $points-point .GPX -> .GPX --simplify=5m (-f 0)" "$tesk" -f 0 -i single.gpx --simplify=5m -o tesk.gpx
awk -v a="$last_seconds" -v b="$plain" 'BEGIN { printf "tesk simplification alone: %.2f s\n", a - b }'
measure "tesk $tenth-point .GPX -> .GPX (-f 0)" "$tesk" -f 0 -i single_tenth.gpx -o plain_tenth.gpx
plain=$last_seconds
measure "tesk $tenth-point .GPX -> .GPX --simplify=5m (-f 0)" "$tesk" -f 0 -i single_tenth.gpx --simplify=5m -o tesk_tenth.gpx
awk -v a="$last_seconds" -v b="$plain" 'BEGIN { printf "tesk simplification alone: %.2f s\n", a - b }'
if command -v gpsbabel >/dev/null; then
  measure "gpsbabel $tenth-point .GPX -> .GPX (no filter)" gpsbabel -t -i gpx -f single_tenth.gpx -o gpx -F babel_plain.gpx
  babel_plain=$last_seconds
  measure "gpsbabel $tenth-point simplify,crosstrack,error=0.005k" \
    gpsbabel -t -i gpx -f single_tenth.gpx -x simplify,crosstrack,error=0.005k -o gpx -F babel.gpx
  awk -v a="$last_seconds" -v b="$babel_plain" 'BEGIN { printf "gpsbabel simplification alone: %.2f s\n", a - b }'
  echo "points kept of $tenth: tesk $(count_points tesk_tenth.gpx), gpsbabel $(count_points babel.gpx)"
fi

measure "tesk $shift_points-point .PLT --time-shift=+1h (-f 0)" "$tesk" -f 0 -i shift.plt --time-shift=+1h -o out.plt
measure "tesk $((shift_points / 10))-point .PLT --time-shift=+1h (-f 0)" "$tesk" -f 0 -i shift_tenth.plt --time-shift=+1h -o out_tenth.plt
