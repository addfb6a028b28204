#!/bin/sh
# Builds the Debian package from a built Release tree:
#   packaging/make-deb.sh BUILD_DIR OUT_DIR
# The programs are installed (stripped) under OUT_DIR/root with the prefix
# /usr, the manual pages and the changelog compressed as Debian wants them,
# the package's dependencies worked out from the programs' libraries, and
# the package written as OUT_DIR/quarnex_VERSION_ARCH.deb (its name printed).
set -eu
build=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/.*kRevision = "\([^"]*\)".*/\1/p' "$here/../state/revision.h")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "make-deb.sh: no revision in state/revision.h" >&2; exit 1; }

rm -rf "$out"
root=$out/root
mkdir -p "$root/DEBIAN"
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
# As Debian's own packaging strips: the symbols and the notes nobody reads.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
doc=$root/usr/share/doc/quarnex
gzip -9n "$root"/usr/share/man/man1/*.1
sed "s/@VERSION@/$version/" "$here/changelog" | gzip -9n > "$doc/changelog.gz"
install -m 0644 "$here/copyright" "$doc/copyright"

# dpkg-shlibdeps reads the package's name from a debian/control beside it.
mkdir -p "$out/debian"
printf 'Source: quarnex\n\nPackage: quarnex\nArchitecture: any\n' > "$out/debian/control"
depends=$(cd "$out" && dpkg-shlibdeps -O -e root/usr/bin/quarnex -e root/usr/bin/quarnex-disk 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    "$here/control.in" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k 2) > "$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*
deb=$out/quarnex_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
