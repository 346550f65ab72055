#!/usr/bin/env bash
# Native text conversions on generated inputs, with wall time and peak memory:
#   1. 65,500 waypoints (65,401 waypoint lines, one in eight repeating an
#      earlier ident, and one route of 99 points named like waypoints) read,
#      sorted, de-duplicated, pruned and written back as .TXT;
#   2. a track of N points (default 1,000,000) in segments of 5,000, .TXT to
#      .TXT through the track temp file (-f 0), once with N and once with N/10,
#      so that the two peaks show whether memory grows with the track.
#   bench/native_text.sh [path/to/tesk] [track points]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tesk=$(realpath "${1:-$here/../build/tesk}")
points=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$points" <<'EOF'
import random
import sys

DATE = "Wed May 28 19:44:04 1997"


def dmm(value, width, positive, negative):
    letter = positive if value >= 0 else negative
    value = abs(value)
    degrees = int(value)
    minutes = round((value - degrees) * 60, 4)
    if minutes >= 60:
        degrees, minutes = degrees + 1, 0.0
    return "%c%0*d %07.4f" % (letter, width, degrees, minutes)


def waypoint_line(ident, lat, lon, comment):
    return "W  %-15s %s %s %s %-20s;   18;1;0\r\n" % (
        ident, dmm(lat, 2, "N", "S"), dmm(lon, 3, "E", "W"), DATE, comment)


rng = random.Random(1)
with open("waypoints.txt", "w", newline="") as out:
    out.write("#benchmark waypoints\r\nD WGS-84\r\nM DMM\r\n")
    idents = []
    for i in range(65500 - 99):
        if idents and i % 8 == 7:
            ident = rng.choice(idents)
        else:
            ident = "WP%06d" % rng.randrange(1000000)
            idents.append(ident)
        out.write(waypoint_line(ident, rng.uniform(-60, 60), rng.uniform(-179, 179), "POINT %d" % i))
    out.write("R  01 BENCHMARK ROUTE\r\n")
    for ident in rng.sample(idents, 99):
        out.write(waypoint_line(ident, rng.uniform(-60, 60), rng.uniform(-179, 179), "ROUTE POINT"))
    out.write("E  01\r\n")


def write_track(path, count):
    rng = random.Random(2)
    lat, lon = 47.0, -122.0
    with open(path, "w", newline="") as out:
        out.write("#benchmark track\r\nD WGS-84\r\nM DMM\r\n")
        lines = []
        for i in range(count):
            if i % 5000 == 0:
                lines.append("N  New Track Start\r\n")
            lat += rng.uniform(-0.0005, 0.0005)
            lon += rng.uniform(-0.0005, 0.0005)
            lines.append("T  %s %s %s\r\n" % (dmm(lat, 2, "N", "S"), dmm(lon, 3, "E", "W"), DATE))
            if len(lines) >= 100000:
                out.writelines(lines)
                lines = []
        out.writelines(lines)


points = int(sys.argv[1])
write_track("track.txt", points)
write_track("track_tenth.txt", max(1, points // 10))
EOF

# measure LABEL COMMAND...: runs the command once; prints wall seconds and the
# peak resident memory of the process.
measure() {
  local label=$1
  shift
  python3 - "$label" "$@" <<'EOF'
import resource
import subprocess
import sys
import time

label, command = sys.argv[1], sys.argv[2:]
start = time.perf_counter()
result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
seconds = time.perf_counter() - start
peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
if result.returncode != 0:
    print("%s: failed with exit code %d" % (label, result.returncode))
    sys.stdout.write(result.stderr.decode(errors="replace"))
    sys.exit(1)
print("%-58s %7.2f s %9d KiB" % (label, seconds, peak_kib))
EOF
}

measure "65,500 waypoints + route of 99, .TXT -> .TXT" "$tesk" -i waypoints.txt -o out_waypoints.txt
measure "$points-point track, .TXT -> .TXT (-f 0)" "$tesk" -f 0 -i track.txt -o out_track.txt
measure "$((points / 10))-point track, .TXT -> .TXT (-f 0)" "$tesk" -f 0 -i track_tenth.txt -o out_tenth.txt
echo "waypoints written: $(grep -c '^W' out_waypoints.txt) lines; track points written: $(grep -c '^T' out_track.txt)"
