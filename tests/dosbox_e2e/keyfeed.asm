; KEYFEED.COM: a resident key typist for scripted DOS sessions.
;
;   KEYFEED 1C0D 011B ...     up to 16 keys, each scan code and character
;                             as four hex digits
;
; It stays resident and types the next key of its list whenever a program
; reads a key while the BIOS keyboard ring is empty: on the keyboard BIOS
; (int 16h functions 00h and 10h) and on the DOS console reads (int 21h
; functions 01h, 07h and 08h), since DOS may take a key from the ring without
; going through int 16h. At each key it types it first copies the text
; screen (B800:0000, 4000 bytes) and the cursor word of page 0 (0040:0050),
; so that SAVESCR can later show what the program had on the screen while it
; waited for that key. A key read after the list is used up is left to the
; keyboard: the session then waits, and the test's time limit ends it.
        cpu     8086
        org     100h

MAX_KEYS        equ 16
SNAP_BYTES      equ 4002                ; screen and cursor word
MAX_SNAPS       equ 4                   ; a power of two

start:  jmp     near install
        times 3 - ($ - $$) db 90h       ; SAVESCR reads the fields below by offset
signature:      db 'KEYFEED1'           ; at 0103h, SAVESCR looks for it
key_count:      dw 0                    ; at 010Bh
keys_typed:     dw 0                    ; at 010Dh
snaps_offset:   dw snaps                ; at 010Fh
old16:          dd 0
old21:          dd 0
keys:           times MAX_KEYS dw 0

; Types the next key into the ring when the ring is empty. Keeps every
; register and the flags.
feed:
        pushf
        push    ax
        push    bx
        push    cx
        push    si
        push    di
        push    ds
        push    es
        cli
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [1Ch]               ; tail
        cmp     bx, [1Ah]               ; head: ring empty?
        jne     .done
        mov     si, [cs:keys_typed]
        cmp     si, [cs:key_count]
        jae     .done
        ; the screen and the cursor as the program left them, in the slot
        ; of this key among the last MAX_SNAPS keys
        and     si, MAX_SNAPS - 1
        mov     ax, SNAP_BYTES
        mul     si
        add     ax, snaps
        mov     di, ax
        push    cs
        pop     es
        mov     ax, [50h]
        push    ax
        push    ds
        mov     ax, 0B800h
        mov     ds, ax
        xor     si, si
        mov     cx, 2000
        cld
        rep movsw
        pop     ds
        pop     ax
        stosw
.store:
        mov     si, [cs:keys_typed]
        shl     si, 1
        mov     ax, [cs:keys + si]
        mov     [bx], ax
        add     bx, 2
        cmp     bx, [82h]               ; end of the ring
        jb      .tail
        mov     bx, [80h]               ; start of the ring
.tail:  mov     [1Ch], bx
        inc     word [cs:keys_typed]
.done:
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     cx
        pop     bx
        pop     ax
        popf
        ret

int16:
        cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        jne     .chain
.read:  call    feed
.chain: jmp     far [cs:old16]

int21:
        cmp     ah, 01h
        je      .read
        cmp     ah, 07h
        je      .read
        cmp     ah, 08h
        jne     .chain
.read:  call    feed
.chain: jmp     far [cs:old21]

snaps:
resident_end    equ snaps + SNAP_BYTES * MAX_SNAPS

; ---- not resident -------------------------------------------------------
install:
        mov     si, 81h
        xor     di, di                  ; keys read
.next_key:
        ; skip blanks
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
        cmp     al, 0Dh
        je      .parsed
        dec     si
        cmp     di, MAX_KEYS
        jae     usage
        mov     cx, 4
        xor     dx, dx
.digit: lodsb
        call    hex_value
        jc      usage
        shl     dx, 1
        shl     dx, 1
        shl     dx, 1
        shl     dx, 1
        or      dl, al
        loop    .digit
        mov     bx, di
        shl     bx, 1
        mov     [keys + bx], dx
        inc     di
        lodsb                           ; a key ends at a blank or the end
        cmp     al, ' '
        je      .next_key
        cmp     al, 0Dh
        je      .parsed
        jmp     usage
.parsed:
        mov     [key_count], di
        mov     ax, 3516h
        int     21h
        mov     [old16], bx
        mov     [old16 + 2], es
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21 + 2], es
        mov     ax, 2516h
        mov     dx, int16
        int     21h
        mov     ax, 2521h
        mov     dx, int21
        int     21h
        mov     dx, (resident_end - $$ + 100h + 15) / 16  ; paragraphs from the PSP on
        mov     ax, 3100h
        int     21h

usage:
        mov     ah, 09h
        mov     dx, usage_text
        int     21h
        mov     ax, 4C02h
        int     21h

; AL = an ASCII hex digit → AL = its value, CF clear; CF set for any other.
hex_value:
        cmp     al, '0'
        jb      .bad
        cmp     al, '9'
        jbe     .dec
        and     al, 0DFh
        cmp     al, 'A'
        jb      .bad
        cmp     al, 'F'
        ja      .bad
        sub     al, 'A' - 10
        clc
        ret
.dec:   sub     al, '0'
        clc
        ret
.bad:   stc
        ret

usage_text:     db 'usage: KEYFEED key... (each key four hex digits: scan code, character)', 13, 10, '$'
