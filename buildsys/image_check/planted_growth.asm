; A plant for the build's test of the program's room, never part of
; QUARNEX.COM: 20 KB of code and 12 KB of initialised data more than the
; program has, which together could not have shared one 64 KB segment with
; it. The code reads the table (relocations from the code segment into the
; data segment); the link keeps both (-u planted_growth_code), and the
; program, which never calls it, runs as it does without it.
        bits    16
        section .text.planted_growth progbits alloc exec nowrite align=1
        global  planted_growth_code
planted_growth_code:
%assign i 0
%rep 5120
        add     ax, [planted_growth_table + (i % 6144) * 2]     ; 4 bytes
%assign i i + 1
%endrep
        o32 ret

        section .data.planted_growth progbits alloc noexec write align=2
planted_growth_table:
%assign i 0
%rep 6144
        dw      (i * 0x9E37 + 0x79B9) & 0xFFFF
%assign i i + 1
%endrep
