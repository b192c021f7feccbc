#!/usr/bin/env bash
# The manual page renders without a warning and without words run together,
# names every option the help lists, and is installed with the program.
#
#   manual_page.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
page="$2/doc/sonoslice.1"
fail() { echo "manual_page: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

groff -man -Tutf8 -ww -rHY=0 -rLL=200n -P -cbou "$page" >"$work/page.txt" 2>"$work/warnings.txt"
[ ! -s "$work/warnings.txt" ] || fail "groff warns: $(cat "$work/warnings.txt")"

# A font macro given more words than it alternates fonts for glues them
# together (".BR x ) named after" renders "x)namedafter"). Unhyphenated on
# one wide line, every word the page shows must then be a word of its
# source, escapes taken as separators.
sed -E 's/\\(f(\[[^]]*\]|\(..|.)|\(..|\[[^]]*\]|.)/ /g' "$page" |
    grep -oE '[[:alnum:]]+' | sort -u >"$work/source_words.txt"
grep -oE '[[:alnum:]]+' "$work/page.txt" | sort -u >"$work/shown_words.txt"
run_together=$(comm -23 "$work/shown_words.txt" "$work/source_words.txt")
[ -z "$run_together" ] || fail "words run together: $(echo $run_together)"

"$build/sonoslice" -h >"$work/help.txt"
options=$(sed -n '/^options:/,/^$/p' "$work/help.txt" | grep -oE -- '(^|[ ,])-{1,2}[a-z][a-z-]*' | tr -d ' ,')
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
