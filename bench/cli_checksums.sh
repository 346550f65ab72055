#!/usr/bin/env bash
# Runs every whole-program case of tests/cli/cases and prints one sha256 line
# for each thing the run produced: whether the case passed, its standard
# output, standard error and every file left in its work directory. Two runs
# of this script on two builds print the same lines when the program's
# behaviour is unchanged:
#
#   bench/cli_checksums.sh build > before.sum
#   ... change ...
#   bench/cli_checksums.sh build > after.sum && diff before.sum after.sum
set -u
if [ "${1:-}" = --one ]; then
    # One case: --one BUILD CASES WORK NAME (the parallel workers).
    build=$2 cases=$3 work=$4 name=$5
    "$build/tests/tesk_cli_runner" "$build/tesk" "$cases/$name" "$work/$name" "$build/tools" \
        >"$work/$name.runner" 2>&1
    {
        echo "runner $?" | sha256sum | sed "s|-\$|$name/passed|"
        for stream in stdout stderr; do
            # A stream the case matches with {{any}} lines varies from run to
            # run (timing of typed keys); its pass is what counts.
            if grep -qs '^{{any}}$' "$cases/$name/expect/$stream"; then
                echo "varies  $name/$stream"
            else
                sha256sum <"$work/$name.$stream" | sed "s|-\$|$name/$stream|"
            fi
        done
        (cd "$work/$name" && find . -type f | LC_ALL=C sort | while read -r f; do
            sha256sum "$f" | sed "s|  \./|  $name/files/|"
        done)
    } >"$work/$name.sum"
    exit 0
fi
build=$(cd "${1:?usage: cli_checksums.sh BUILD_DIR [CASES_DIR]}" && pwd)
cases=$(cd "${2:-$(dirname "$0")/../tests/cli/cases}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ls "$cases" | xargs -P "${JOBS:-6}" -I{} "$0" --one "$build" "$cases" "$work" {}
for name in $(ls "$cases"); do cat "$work/$name.sum"; done
