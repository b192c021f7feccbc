#!/usr/bin/env bash
# The Debian package `cpack -G DEB` makes in a build tree: it holds the
# program and its manual page under /usr and nothing else, declares the
# package of every shared library the program links, and its program runs
# from the unpacked package as the built one does.
#
#   debian_package.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
fail() { echo "debian_package: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || fail "no $tool (tools/setup.sh package installs it)"
done
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
packages=("$work"/out/sonoslice_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "no single sonoslice_*.deb: $(ls "$work/out")"
package=${packages[0]}

dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $NF}' | sort >"$work/files.txt"
printf '%s\n' ./usr/bin/sonoslice ./usr/share/man/man1/sonoslice.1 >"$work/expected_files.txt"
diff "$work/expected_files.txt" "$work/files.txt" >&2 || fail "the package holds other files than these"

# Each library the program needs, by the package that holds it here.
depends=$(dpkg-deb -f "$package" Depends)
names() { local pattern="(^|, )$1( |,|\$)"; [[ "$depends" =~ $pattern ]]; }
names libsndfile1 || fail "Depends does not name libsndfile1: '$depends'"
names fonts-dejavu-core || fail "Depends does not name fonts-dejavu-core, whose font --legend reads: '$depends'"
for library in $(readelf -d "$build/sonoslice" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v name="$library" '$1 == name && !found {print $NF; found = 1}')
    [ -n "$path" ] || fail "ldconfig does not know $library"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null) ||
        fail "no package holds $path"
    owner=${owner%%:*}
    names "$owner" || fail "Depends does not name $owner, which holds $library: '$depends'"
done

dpkg -x "$package" "$work/root"
program=$work/root/usr/bin/sonoslice
"$build/sonoslice" --version >"$work/built_version.txt"
"$program" --version >"$work/version.txt" || fail "--version from the package failed"
cmp -s "$work/built_version.txt" "$work/version.txt" ||
    fail "--version from the package says '$(cat "$work/version.txt")'"
COLUMNS=80 "$build/sonoslice" --help >"$work/built_help.txt"
COLUMNS=80 "$program" --help >"$work/help.txt" || fail "--help from the package failed"
cmp -s "$work/built_help.txt" "$work/help.txt" || fail "--help from the package differs from the built one's"
grep -q '^\.TH SONOSLICE 1' "$work/root/usr/share/man/man1/sonoslice.1" || fail "the manual page is not sonoslice's"
echo "debian_package: ok ($(basename "$package"), Depends: $depends)"
