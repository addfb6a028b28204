#!/bin/sh
# The checks of an installed QUARNEX, as a fresh machine would see them:
#   packaging/check-package.sh BUILD_DIR
# 1. make install into a fresh DESTDIR puts every file the manual pages name
#    (their FILES sections) in place, and the installed program runs;
# 2. the Debian package passes lintian with no error and no warning, and its
#    description names QUARNEX.COM and the floppy image it holds;
# 3. as root, where dpkg works: dpkg -i installs it, quarnex --version and
#    man -w find the program and its pages, QUARNEX.COM and the boot floppy
#    of build/dos are in /usr/share/quarnex, and dpkg -r takes it away again
#    (a quarnex package installed before is left alone: that step is skipped).
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
top=$here/..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "check-package: $*" >&2; failed=1; }

# The paths a manual page lists under FILES, one a line, without roff escapes.
named_files() {
    sed -n '/^\.SH FILES/,/^\.SH /p' "$1" | sed -n 's/^\.I \(\/[^ ]*\)$/\1/p' | sed 's/\\-/-/g'
}

echo "== make install into a fresh DESTDIR"
make -C "$top" --no-print-directory install DESTDIR="$work/dest" PREFIX=/usr >/dev/null
for page in "$top"/man/quarnex.1 "$top"/man/quarnex-disk.1; do
    for f in $(named_files "$page"); do
        [ -e "$work/dest$f" ] || fail "$(basename "$page") names $f, which make install did not install"
    done
done
for page in quarnex.1 quarnex-disk.1; do
    [ -f "$work/dest/usr/share/man/man1/$page" ] || fail "no manual page $page installed"
done
"$work/dest/usr/bin/quarnex" --version | grep -q '^quarnex ' || fail "the installed quarnex --version fails"
"$work/dest/usr/bin/quarnex-disk" --help >/dev/null || fail "the installed quarnex-disk --help fails"

echo "== make deb and lintian"
deb=$("$here/make-deb.sh" "$build" "$work/deb")
echo "$deb"
if ! lintian --fail-on error,warning "$deb"; then fail "lintian found errors or warnings"; fi
# The description names the program for the real machine and its floppy,
# and the package holds both where it says.
description=$(dpkg-deb -f "$deb" Description)
contents=$(dpkg-deb -c "$deb")
for f in QUARNEX.COM quarnex-floppy.img; do
    echo "$description" | grep -q "$f" || fail "the package description does not name $f"
    echo "$contents" | grep -q " \./usr/share/quarnex/$f\$" || fail "the package does not hold /usr/share/quarnex/$f"
done
echo "$description" | grep -q "/usr/share/quarnex" || fail "the package description does not say where QUARNEX.COM is"

echo "== dpkg -i"
if [ "$(id -u)" != 0 ]; then
    echo "skipped: not root"
elif dpkg-query -W -f='${Status}' quarnex 2>/dev/null | grep -q "install ok installed"; then
    echo "skipped: a quarnex package is installed already"
else
    dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
    version=$(quarnex --version) || fail "quarnex --version failed after dpkg -i"
    echo "quarnex --version: $version"
    man -w quarnex >/dev/null || fail "man -w quarnex found no page"
    man -w quarnex-disk >/dev/null || fail "man -w quarnex-disk found no page"
    for f in QUARNEX.COM quarnex-floppy.img; do
        cmp -s "$top/build/dos/$f" "/usr/share/quarnex/$f" || fail "dpkg -i did not install build/dos/$f as /usr/share/quarnex/$f"
    done
    echo "man -w quarnex: $(man -w quarnex)"
    dpkg -r quarnex >/dev/null || fail "dpkg -r failed"
fi

[ "$failed" = 0 ] && echo "== all package checks passed"
exit "$failed"
