#!/bin/sh
# Stands in for packaging/check-package.sh: its make install into a fresh
# DESTDIR, as the real script runs it, then the rest of its work (the
# package built, lintian, dpkg -i) as one build step.
set -e
top=$(cd "${0%/*}/.." && pwd)
make -C "$top" --no-print-directory install DESTDIR="$top/check-package-dest" PREFIX=/usr >/dev/null
echo "start $$ ${0##*/} $*" >>"$STAND_IN_LOG"
sleep 0.2
echo "end $$ ${0##*/}" >>"$STAND_IN_LOG"
