#!/bin/sh
# Builds the bootable QUARNEX floppy: a 1.44 MB FAT12 image whose boot sector
# starts the program on a machine without DOS.
#
#   make-floppy.sh QUARNEX.COM floppy.img [--debug-exit]
#
# Layout: sector 0 the boot sector (boot.asm); then, in the reserved sectors
# the boot sector's parameter block counts, the loader (loader.asm) and the
# program, each from the start of a sector; then the two FATs, the root
# directory and the data area of an ordinary FAT12 floppy, which holds a copy
# of QUARNEX.COM for copying off with DOS or mtools. --debug-exit builds the
# loader that also reports the exit status on QEMU's isa-debug-exit port
# (tests only).
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 QUARNEX.COM floppy.img [--debug-exit]" >&2
    exit 2
fi
program=$1
image=$2
loader_flags=
if [ $# -eq 3 ]; then
    [ "$3" = --debug-exit ] || { echo "$0: unknown option $3" >&2; exit 2; }
    loader_flags=-DDEBUG_EXIT
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sectors() { echo $(( ($(stat -c %s "$1") + 511) / 512 )); }

nasm -f bin $loader_flags -o "$work/loader.bin" "$here/loader.asm"
loader_sectors=$(sectors "$work/loader.bin")
program_sectors=$(sectors "$program")
reserved=$((1 + loader_sectors + program_sectors))
nasm -f bin -DLOADER_SECTORS=$loader_sectors -DPROGRAM_SECTORS=$program_sectors \
     -DRESERVED_SECTORS=$reserved -o "$work/boot.bin" "$here/boot.asm"

rm -f "$work/floppy.img"
truncate -s 1474560 "$work/floppy.img"
put() { dd if="$1" of="$work/floppy.img" bs=512 seek="$2" conv=notrunc status=none; }
put "$work/boot.bin" 0
put "$work/loader.bin" 1
put "$program" $((1 + loader_sectors))
# Two empty FATs: the media byte and the end mark of the two reserved
# clusters; every other cluster free.
printf '\360\377\377' > "$work/fat.bin"
put "$work/fat.bin" $reserved
put "$work/fat.bin" $((reserved + 9))
MTOOLS_NO_VFAT=1 mcopy -i "$work/floppy.img" "$program" ::QUARNEX.COM
mlabel -i "$work/floppy.img" -N 51A2B005 ::QUARNEX

mkdir -p "$(dirname "$image")"
mv "$work/floppy.img" "$image"
echo "$image: 1.44 MB FAT12 floppy, reserved sectors: boot 1, loader $loader_sectors, QUARNEX.COM $program_sectors"
