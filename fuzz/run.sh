#!/usr/bin/env bash
# Runs every fuzz target for a while on seeds taken from the project's own
# fixtures (files under tests/ with the target's extension).
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Exits non-zero when a target finds a crash, a leak or a sanitizer report.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi
status=0
passed=0
failed=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  # Seeds: every fixture with this extension, in any letter case.
  find "$here/../tests" -type f -iname "*.$t" -exec cp -t "$corpus" {} + 2>/dev/null || true
  [ "$t" = txt ] && find "$here/../examples" -type f -iname '*.txt' -exec cp -t "$corpus" {} + 2>/dev/null || true
  [ "$t" = datum ] && find "$here/../tests" -type f -iname 'tkdatums*' -exec cp -t "$corpus" {} + 2>/dev/null || true
  log="$build/fuzz/$t.log"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 \
       -artifact_prefix="$build/fuzz/$t-" "$corpus" >"$log" 2>&1; then
    printf 'fuzz %-4s ok   %s\n' "$t" "$(grep -E '^Done|DONE' "$log" | tail -1)"
    passed=$((passed + 1))
  else
    printf 'fuzz %-4s FAILED (see %s)\n' "$t" "$log"
    tail -30 "$log"
    failed=$((failed + 1))
    status=1
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
