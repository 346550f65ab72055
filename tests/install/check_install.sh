#!/bin/sh
# Installs the build into a fresh prefix and checks what lands where: the
# program (which must run from there), the manual page (which must render
# without a single groff warning), the documentation and the udev rule.
#   check_install.sh BUILD_DIR PREFIX SOURCE_DIR
set -eu
build=$1
prefix=$2
source=$3
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/tesk share/man/man1/tesk.1 share/doc/tesk/README.md share/doc/tesk/examples/sample.txt \
    lib/udev/rules.d/51-garmin-usb.rules; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
[ -x "$prefix/bin/tesk" ] || { echo "bin/tesk is not executable"; fail=1; }
"$prefix/bin/tesk" --version | grep -q '^tesk ' || { echo "installed tesk does not run"; fail=1; }
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww "$prefix/share/man/man1/tesk.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "groff warns about the manual page:"; echo "$warnings"; fail=1; }
fi
# Every option of the program is in the manual page.
for option in a b c d e f g h i j k l m n o p q r s t u w x y z '!' 0 1 2 6 7 8; do
  grep -q "\\\\-$option" "$source/doc/tesk.1" || { echo "manual page lacks option -$option"; fail=1; }
done
rm -rf "$prefix"
exit $fail
