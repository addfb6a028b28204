; A plant for the image check's test, never part of QUARNEX.COM: 40 KB more
; code, which the code segment holds, but which makes the file more than the
; boot floppy can load a sector at a time below the DMA boundary at 0x20000.
        bits    16
        section .text.planted_oversized progbits alloc exec nowrite align=1
        global  planted_reference
planted_reference:
        times   40960 nop
        o32 ret
