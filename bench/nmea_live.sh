#!/usr/bin/env bash
# CPU time of tesk against wall time while it logs an NMEA receiver on a
# 4800-baud line: the NMEA player sends a generated log (GGA, RMC, GSA and
# three GSV per second, about 420 bytes a cycle) paced at 4800 baud, one
# cycle a second; tesk logs it with -i NMEA to a GPX file. The waits must cost
# no CPU: well under 1% of the wall time.
#   bench/nmea_live.sh [build directory] [minutes of log, default 60]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
minutes=${2:-60}
work=$(mktemp -d)
player_pid=
cleanup() { [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

python3 - "$work/hour.nmea" "$minutes" <<'PY'
import sys
def sentence(body):
    x = 0
    for c in body:
        x ^= ord(c)
    return "$%s*%02X\r\n" % (body, x)
with open(sys.argv[1], "w", newline="") as out:
    for i in range(int(sys.argv[2]) * 60):
        t = "%02d%02d%02d.00" % (i // 3600 % 24, i // 60 % 60, i % 60)
        lat = "4807.%05d" % (i % 100000)
        out.write(sentence("GPGGA,%s,%s,N,01131.00000,E,1,08,0.9,545.4,M,46.9,M,," % (t, lat)))
        out.write(sentence("GPGSA,A,3,04,05,09,12,17,22,24,25,,,,,1.8,0.9,1.5"))
        for k in range(1, 4):
            out.write(sentence("GPGSV,3,%d,12,%02d,40,083,46,%02d,17,308,41,%02d,07,344,39,%02d,22,228,45" % (k, k, k + 3, k + 6, k + 9)))
        out.write(sentence("GPRMC,%s,A,%s,N,01131.00000,E,0.5,54.7,240524,,,A" % (t, lat)))
PY

"$build/tools/nmea_player" --log "$work/hour.nmea" --baud 4800 --rate 1 >"$work/player.out" 2>"$work/player.err" &
player_pid=$!
for _ in $(seq 100); do [ -s "$work/player.out" ] && break; sleep 0.05; done
device=$(head -1 "$work/player.out")

TESK_COM1="$device" python3 - "$build/tesk" "$work/log.gpx" "$minutes" <<'PY'
import os, sys, time
tesk, gpx, minutes = sys.argv[1], sys.argv[2], int(sys.argv[3])
null = os.open(os.devnull, os.O_WRONLY)
start = time.monotonic()
command = [tesk, "-i", "NMEA", "-o", gpx]
pid = os.posix_spawn(tesk, command, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 2)])
_, _, usage = os.wait4(pid, 0)  # ends when the player's log ends (the device goes away)
wall = time.monotonic() - start
cpu = usage.ru_utime + usage.ru_stime
points = open(gpx).read().count("<trkpt")
print(f"{minutes} minutes of NMEA at 4800 baud: {points} points, wall {wall:8.1f} s  cpu {cpu:7.3f} s  "
      f"cpu/wall {100 * cpu / wall:5.3f}%")
PY
