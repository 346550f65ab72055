#!/usr/bin/env bash
# CPU time of tesk against wall time while it talks to the Garmin receiver
# simulator on a 9600-baud line: the identification with a protocol array,
# then the receiver words (listings and a waypoint request), repeated; and a
# silent receiver waited out with every time-out (the waits must cost no CPU).
#   bench/garmin_link.sh [build directory] [repetitions]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
reps=${2:-10}
tesk=$build/tesk
sim=$build/tools/garmin_sim
work=$(mktemp -d)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# start_sim ARGS...: starts the simulator, sets $device.
start_sim() {
  "$sim" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
  device=$(head -1 "$work/sim.out")
}
stop_sim() { kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=; }

# measure LABEL ARGS...: runs tesk $reps times, prints wall and CPU time
# (user + system, from the kernel's accounting of the child) and their ratio.
measure() {
  local label=$1; shift
  TESK_COM1="$device" python3 - "$label" "$reps" "$tesk" "$@" <<'PY'
import os, sys, time
label, reps, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
wall = cpu = 0.0
null = os.open(os.devnull, os.O_WRONLY)
for _ in range(reps):
    start = time.monotonic()
    pid = os.posix_spawn(command[0], command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, _, usage = os.wait4(pid, 0)  # this child's own CPU time
    wall += time.monotonic() - start
    cpu += usage.ru_utime + usage.ru_stime
print(f"{label + f' (x{reps})':<62} wall {wall:8.3f} s  cpu {cpu:7.4f} s  cpu/wall {100 * cpu / wall:5.2f}%")
PY
}

start_sim --baud 9600 --product 130 --version 250 \
  --protocols P000,L001,A010,A100,D108,A201,D202,D108,D210,A301,D310,D301,A500,D501,A600,D600,A700,D700,A800,D800
measure "identify + G45D G45J G45W at 9600 baud (protocol array)" -6 9600 -i G45DJW
stop_sim

start_sim --baud 9600 --product 77 --version 361
measure "identify + G45D G45W at 9600 baud (table receiver)" -6 9600 -i G45DW
stop_sim

reps=1
start_sim --silent
measure "silent receiver, every time-out waited out (about 14 s)" -i G45D
stop_sim
