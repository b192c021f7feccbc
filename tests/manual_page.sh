#!/usr/bin/env bash
# The manual page renders without a warning, names every option the help
# lists, and is installed with the program.
#
#   manual_page.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
page="$2/doc/sonoslice.1"
fail() { echo "manual_page: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

groff -man -Tascii -ww -rHY=0 -rLL=200n -P -cbou "$page" >"$work/page.txt" 2>"$work/warnings.txt"
[ ! -s "$work/warnings.txt" ] || fail "groff warns: $(cat "$work/warnings.txt")"

"$build/sonoslice" -h >"$work/help.txt"
options=$(sed -n '/^options:/,$p' "$work/help.txt" | grep -oE -- '(^|[ ,])-{1,2}[a-z][a-z-]*' | tr -d ' ,')
[ -n "$options" ] || fail "no options found in the help"
# Each option is described where a reader looks for it, not only in the synopsis.
sed -n '/^OPTIONS/,/^THE PICTURE/p' "$work/page.txt" >"$work/options.txt"
for option in $options; do
    grep -qE -- "(^|[ ,])$option([ ,]|\$)" "$work/options.txt" ||
        fail "the OPTIONS section does not describe $option"
done
for section in SYNOPSIS "THE PICTURE" FILES CONTAINERS "STANDARD INPUT" "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" "$work/page.txt" || fail "no section $section"
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/share/man/man1/sonoslice.1" ] || fail "cmake --install does not install the page"
echo "manual_page: ok ($(echo "$options" | wc -l) options)"
