; The processor check of QUARNEX.COM's start-up (dos_startup/cpu_check.inc) alone, as
; a flat program at 0x100: where the start-up would go on to its 386 code,
; this one raises interrupt 3, which the test takes as "went on".
        bits    16
        org     0x100
%include "cpu_check.inc"
cpu_is_386:
        int3
