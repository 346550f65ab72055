#!/usr/bin/env bash
# Benchmarks of whole conversions on generated inputs (bench/generate_inputs.py):
# 65,500 waypoints with duplicates and routes, .TXT to .TXT and to .WPT; tracks
# of N and N/10 points, .TXT to .TXT with -f 0 (peak memory must not grow with
# the track); an N-point .PLT to .GPL and to .TXT with -f 0. Prints wall time
# and peak memory of each run, and where gpsbabel is installed the same .PLT to
# .GPL conversion done by it in the same run, with the ratio. An N-point GPX
# track to .PLT with -f 0 and that .PLT back to GPX, with N/10 points for the
# peak memory (it must not grow with the track), against GPSBabel on the same
# files.
# The same GPX track to KML and GeoJSON and back, against GPSBabel.
# An N-point FIT course and TCX activity (written by tesk from the GPX
# track, which times the writers too) read back to .PLT, with N/10 points for
# the peak memory, beside GPSBabel reading the same files.
# The .SVG and .HTML previews of the track, with the size of the drawing.
#   bench/run.sh [path/to/tesk] [track points]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tesk=$(realpath "${1:-$here/../build/tesk}")
points=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/generate_inputs.py" "$work" "$points"
cd "$work"

# measure LABEL COMMAND...: runs the command once, prints seconds and peak KiB.
measure() {
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$label: failed"; cat "$work/stderr.txt"; return 1; }
  read -r seconds kib < "$work/time.txt"
  printf '%-52s %8.2f s %9d KiB\n' "$label" "$seconds" "$kib"
  last_seconds=$seconds
}

measure "tesk 65,500 waypoints .TXT -> .TXT" "$tesk" -i waypoints.txt -o out_waypoints.txt
measure "tesk 65,500 waypoints .TXT -> .WPT" "$tesk" -i waypoints.txt -o out.wpt
measure "tesk $points-point track .TXT -> .TXT (-f 0)" "$tesk" -f 0 -i track.txt -o out_track.txt
measure "tesk $((points / 10))-point track .TXT -> .TXT (-f 0)" "$tesk" -f 0 -i track_tenth.txt -o out_tenth.txt
measure "tesk $points-point .PLT -> .GPL (-f 0)" "$tesk" -f 0 -i track.plt -o out.gpl
tesk_gpl=$last_seconds
measure "tesk $points-point .PLT -> .TXT (-f 0)" "$tesk" -f 0 -i track.plt -o out.txt
if command -v gpsbabel >/dev/null; then
  measure "gpsbabel $points-point .PLT -> .GPL" gpsbabel -t -i ozi -f track.plt -o gpl -F babel.gpl
  awk -v a="$last_seconds" -v b="$tesk_gpl" 'BEGIN { if (b > 0) printf "gpsbabel / tesk (.PLT -> .GPL): %.1f\n", a / b }'
fi

measure "tesk $points-point .GPX -> .PLT (-f 0)" "$tesk" -f 0 -i track.gpx -o out_gpx.plt
tesk_gpx_plt=$last_seconds
measure "tesk $((points / 10))-point .GPX -> .PLT (-f 0)" "$tesk" -f 0 -i track_tenth.gpx -o out_tenth_gpx.plt
measure "tesk $points-point .PLT -> .GPX (-f 0)" "$tesk" -f 0 -i out_gpx.plt -o out_back.gpx
tesk_plt_gpx=$last_seconds
if command -v gpsbabel >/dev/null; then
  measure "gpsbabel $points-point .GPX -> .PLT" gpsbabel -t -i gpx -f track.gpx -o ozi -F babel_gpx.plt
  awk -v a="$last_seconds" -v b="$tesk_gpx_plt" 'BEGIN { if (b > 0) printf "gpsbabel / tesk (.GPX -> .PLT): %.1f\n", a / b }'
  measure "gpsbabel $points-point .PLT -> .GPX" gpsbabel -t -i ozi -f out_gpx.plt -o gpx -F babel_back.gpx
  awk -v a="$last_seconds" -v b="$tesk_plt_gpx" 'BEGIN { if (b > 0) printf "gpsbabel / tesk (.PLT -> .GPX): %.1f\n", a / b }'
fi

# The same GPX track to KML (a gx:Track) and to GeoJSON, and back to GPX;
# N/10 points for the peak memory.
for format in kml geojson; do
  measure "tesk $points-point .GPX -> .${format^^} (-f 0)" "$tesk" -f 0 -i track.gpx -o "out.$format"
  tesk_out=$last_seconds
  measure "tesk $((points / 10))-point .GPX -> .${format^^} (-f 0)" "$tesk" -f 0 -i track_tenth.gpx -o "out_tenth.$format"
  measure "tesk $points-point .${format^^} -> .GPX (-f 0)" "$tesk" -f 0 -i "out.$format" -o "out_back_$format.gpx"
  tesk_back=$last_seconds
  if command -v gpsbabel >/dev/null; then
    measure "gpsbabel $points-point .GPX -> .${format^^}" gpsbabel -t -i gpx -f track.gpx -o "$format" -F "babel.$format"
    awk -v a="$last_seconds" -v b="$tesk_out" -v f="${format^^}" \
      'BEGIN { if (b > 0) printf "gpsbabel / tesk (.GPX -> .%s): %.1f\n", f, a / b }'
    if [ "$format" = kml ]; then
      measure "gpsbabel $points-point .KML -> .GPX" gpsbabel -t -i kml -f out.kml -o gpx -F babel_back_kml.gpx
      awk -v a="$last_seconds" -v b="$tesk_back" 'BEGIN { if (b > 0) printf "gpsbabel / tesk (.KML -> .GPX): %.1f\n", a / b }'
    fi
  fi
done

# FIT and TCX: tesk writes them from the GPX track, then reads them.
for format in fit tcx; do
  measure "tesk $points-point .GPX -> .${format^^} (-f 0)" "$tesk" -f 0 -i track.gpx -o "track.$format"
  "$tesk" -f 0 -i track_tenth.gpx -o "track_tenth.$format" >/dev/null 2>&1
  measure "tesk $points-point .${format^^} -> .PLT (-f 0)" "$tesk" -f 0 -i "track.$format" -o "out_$format.plt"
  tesk_read=$last_seconds
  measure "tesk $((points / 10))-point .${format^^} -> .PLT (-f 0)" "$tesk" -f 0 -i "track_tenth.$format" \
    -o "out_tenth_$format.plt"
  if command -v gpsbabel >/dev/null; then
    babel_format=$([ "$format" = fit ] && echo garmin_fit || echo gtrnctr)
    measure "gpsbabel $points-point .${format^^} -> .PLT" gpsbabel -t -i "$babel_format" -f "track.$format" \
      -o ozi -F "babel_$format.plt"
    awk -v a="$last_seconds" -v b="$tesk_read" -v f="${format^^}" \
      'BEGIN { if (b > 0) printf "gpsbabel / tesk (.%s -> .PLT): %.1f\n", f, a / b }'
  fi
done

# The previews of the N-point track (and N/10 for the peak memory, which must
# not grow with the track): the drawing must stay under a megabyte.
for format in svg html; do
  measure "tesk $points-point .TXT -> .${format^^} (-f 0)" "$tesk" -f 0 -i track.txt -o "preview.$format"
  measure "tesk $((points / 10))-point .TXT -> .${format^^} (-f 0)" "$tesk" -f 0 -i track_tenth.txt -o "preview_tenth.$format"
  bytes=$(stat -c %s "preview.$format")
  printf '%-52s %8d bytes%s\n' "  size of the $points-point .${format^^}" "$bytes" \
    "$([ "$bytes" -lt 1000000 ] || echo ' (over 1 MB)')"
done
