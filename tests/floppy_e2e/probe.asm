; PROBE.COM: a stand-in for QUARNEX.COM on the boot floppy, which asks the
; loader for each DOS service the way the program does and writes a line for
; what it found. Ends with exit status 42. Assembled with -DUNKNOWN_CALL it
; first asks for a DOS function the loader does not provide (30h).
        cpu     8086
        org     100h

start:
        mov     [entry_sp], sp
        mov     [entry_ss], ss
%ifdef UNKNOWN_CALL
        call    clear
        mov     ah, 30h
        int     21h
        mov     ax, 4C05h               ; not reached: the loader stops there
        int     21h
%endif
        call    clear

        ; the program segment prefix
        mov     si, psp_bad
        cmp     word [0], 20CDh
        jne     .psp
        int     12h
        mov     cl, 6
        shl     ax, cl
        cmp     [2], ax
        jne     .psp
        cmp     word [80h], 0D00h       ; an empty tail, its carriage return
        jne     .psp
        mov     si, psp_ok
.psp:   call    say

        ; the stack: the program's own segment, SP at FFFEh on a zero word
        mov     si, stack_bad
        mov     ax, cs
        cmp     [entry_ss], ax
        jne     .stack
        cmp     word [entry_sp], 0FFFEh
        jne     .stack
        cmp     word [0FFFEh], 0
        jne     .stack
        mov     si, stack_ok
.stack: call    say

        ; handle 2 is not open: carry and error 6
        mov     ah, 40h
        mov     bx, 2
        mov     cx, 1
        mov     dx, psp_ok
        clc
        int     21h
        mov     si, handle_bad
        jnc     .handle
        cmp     ax, 6
        jne     .handle
        mov     si, handle_ok
.handle:
        call    say

        ; handle 1: every byte written, the count in AX, CX kept, no carry
        mov     ah, 40h
        mov     bx, 1
        mov     cx, written_end - written
        mov     dx, written
        stc
        int     21h
        mov     si, count_bad
        jc      .count
        cmp     ax, written_end - written
        jne     .count
        cmp     cx, written_end - written
        jne     .count
        mov     si, count_ok
.count: call    say

        ; function 02h, the character in DL, which DOS leaves in AL too
        mov     ax, 0200h               ; AL not the character before the call
        mov     dl, '*'
        int     21h
        mov     si, char_bad
        cmp     al, '*'
        jne     .char
        cmp     dl, '*'
        jne     .char
        mov     si, char_ok
.char:  call    say

        ; function 0Bh with no key waiting
        mov     ah, 0Bh
        int     21h
        mov     si, status_bad
        or      al, al
        jnz     .status
        mov     si, status_ok
.status:
        call    say

        mov     ax, 4C2Ah
        int     21h

; The zero-ended text at SI through handle 1.
say:    mov     dx, si
        xor     cx, cx
.len:   lodsb
        or      al, al
        jz      .write
        inc     cx
        jmp     .len
.write: mov     ah, 40h
        mov     bx, 1
        int     21h
        ret

; The screen blank, the cursor home (BIOS calls, as the program's own).
clear:  mov     ax, 0600h
        mov     bh, 07h
        xor     cx, cx
        mov     dx, 184Fh
        int     10h
        mov     ah, 02h
        xor     bh, bh
        xor     dx, dx
        int     10h
        ret

psp_ok:         db 'psp ok', 13, 10, 0
psp_bad:        db 'psp WRONG', 13, 10, 0
stack_ok:       db 'stack ok', 13, 10, 0
stack_bad:      db 'stack WRONG', 13, 10, 0
handle_ok:      db 'handle 2 refused', 13, 10, 0
handle_bad:     db 'handle 2 WRONG', 13, 10, 0
written:        db 'write: '
written_end:
count_ok:       db 'count ok', 13, 10, 0
count_bad:      db 'count WRONG', 13, 10, 0
char_ok:        db ' in AL', 13, 10, 0
char_bad:       db ' AL WRONG', 13, 10, 0
status_ok:      db 'no key waiting', 13, 10, 0
status_bad:     db 'key status WRONG', 13, 10, 0
entry_sp:       dw 0
entry_ss:       dw 0
