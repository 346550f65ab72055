#!/usr/bin/env bash
# Garmin downloads against the simulated receiver (no line pacing): 1,000
# waypoints (D108) and a 10,000-point track (D310 header, D301 points), each
# downloaded by tesk and, where gpsbabel is installed, by GPSBabel in the same
# run. Prints wall time and CPU time (user + system) of every download.
#   bench/garmin_transfers.sh [path/to/build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
tesk=$build/tesk
sim=$build/tools/garmin_sim
waypoints=1000
points=10000
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

python3 - "$waypoints" "$points" > records.txt <<'EOF'
import sys
waypoints, points = int(sys.argv[1]), int(sys.argv[2])
for i in range(waypoints):
    lat = 40 + (i % 500) * 0.001
    lon = -100 - (i // 500) * 0.001
    print(f'waypoints D108 ident=W{i:05d} lat={lat:.6f} lon={lon:.6f} cmnt="WAYPOINT {i}" smbl=18')
print('track D310 trk_ident="ACTIVE LOG"')
for i in range(points):
    lat = 45 + i * 0.00001
    lon = -90 + i * 0.00001
    print(f'track D301 lat={lat:.6f} lon={lon:.6f} time={315662400 + i} alt={100 + i % 50} new_trk={1 if i == 0 else 0}')
EOF

protocols="P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301"

start_sim() {
  rm -f sim.out
  "$sim" --product 999 --description "Benchmark receiver" --protocols "$protocols" --records records.txt \
    > sim.out 2> sim.err &
  sim_pid=$!
  for _ in $(seq 100); do [ -s sim.out ] && break; sleep 0.05; done
  device=$(head -1 sim.out)
}

stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# measure LABEL COMMAND...: one run against a fresh simulator; wall and CPU seconds.
measure() {
  local label=$1; shift
  start_sim
  DEVICE=$device /usr/bin/time -f "%e %U %S" -o time.txt "$@" > out.log 2> err.log || {
    echo "$label: failed"; cat err.log; stop_sim; return 1; }
  stop_sim
  read -r wall user sys < time.txt
  printf '%-40s wall %6.2f s   cpu %6.2f s\n' "$label" "$wall" "$(echo "$user + $sys" | bc)"
}

tesk_run() { TESK_COM1=$DEVICE "$tesk" "$@"; }
babel_run() { gpsbabel "$@"; }
export -f tesk_run babel_run
export tesk

measure "tesk $waypoints waypoints" bash -c 'tesk_run -i G45W -o tesk_waypoints.txt'
measure "tesk $points-point track" bash -c 'tesk_run -i G45T -o tesk_track.txt'
if command -v gpsbabel >/dev/null; then
  measure "gpsbabel $waypoints waypoints" bash -c 'babel_run -w -i garmin -f "$DEVICE" -o gpx -F babel_waypoints.gpx'
  measure "gpsbabel $points-point track" bash -c 'babel_run -t -i garmin -f "$DEVICE" -o gpx -F babel_track.gpx'
fi
