; Loader of the QUARNEX floppy: the few DOS services QUARNEX.COM uses, for a
; machine that boots the floppy instead of DOS.
;
; The boot sector has read this loader to 0060:0000 and the program to
; PROGRAM_SEGMENT:0100. The loader builds the program's PSP as DOS would, with
; an empty command tail, so the program starts with its parameter entry form
; as it does when started from DOS without arguments: a user who boots the
; floppy confirms or types the drive parameters on the screen. The top of
; memory at PSP offset 2 comes from int 12h. It points int 20h and int 21h
; here and jumps to the program with the registers DOS gives a .COM.
;
; int 21h services, as DOS gives them (QUARNEX.COM itself calls 08h, 0Bh, 40h
; and 4Ch; 02h and int 20h are there for any small DOS program, such as the
; floppy tests' probe of this loader):
;   02h  character in DL to the console
;   08h  console character without echo; an extended key is 0, then its scan
;        code on the next call
;   0Bh  console input status: AL = FFh when a character is waiting, else 0
;   40h  write CX bytes from DS:DX to handle 1 (the console); AX = CX
;   4Ch  end the program with the status in AL
; and int 20h, which ends it with status 0. The console is the BIOS
; teletype (int 10h 0Eh, page 0), as DOS's own console device. Ctrl-C and
; Ctrl-Break end the program in 02h, 08h and 0Bh, as DOS's default Ctrl-C
; handler does. Any other int 21h function is a call this loader cannot
; answer: it says so and halts, rather than let the program go on with a
; wrong result.
;
; When the program ends, the loader writes a line with its exit status below
; the program's last output and halts the processor with interrupts on, so
; that the keyboard's Ctrl-Alt-Del still restarts the machine. Ctrl-C or
; Ctrl-Break ends the program with its screen standing and its cursor
; anywhere in it (in a field of the entry form, say): that message goes on a
; row of its own below everything the program drew (break_row), covering
; none of it. Assembled with
; -DDEBUG_EXIT (a test build only), it also writes the status to port F4h,
; QEMU's isa-debug-exit device; the shipped floppy touches no port.
        cpu     8086
        org     0

PROGRAM_SEGMENT equ 1000h

start:
        cli
        mov     ax, cs
        mov     ds, ax
        xor     ax, ax
        mov     es, ax
        mov     word [es:20h * 4], int20
        mov     [es:20h * 4 + 2], cs
        mov     word [es:21h * 4], int21
        mov     [es:21h * 4 + 2], cs
        sti
        cld

        ; the PSP
        mov     ax, PROGRAM_SEGMENT
        mov     es, ax
        xor     di, di
        xor     ax, ax
        mov     cx, 128
        rep stosw
        mov     word [es:00h], 20CDh    ; int 20h, where a final RET lands
        int     12h                     ; memory below 640 KB, in KB
        mov     cl, 6
        shl     ax, cl
        mov     [es:02h], ax            ; the segment past the program's memory
        mov     word [es:50h], 21CDh    ; int 21h; retf
        mov     byte [es:52h], 0CBh
        mov     di, 5Ch                 ; two empty file control blocks
        call    empty_fcb
        mov     di, 6Ch
        call    empty_fcb
        mov     byte [es:80h], 0        ; the command tail: no arguments
        mov     byte [es:81h], 0Dh

        ; the program's registers and stack, as DOS sets them for a .COM
        mov     ax, PROGRAM_SEGMENT
        mov     ds, ax
        mov     es, ax
        cli
        mov     ss, ax
        mov     sp, 0FFFEh
        mov     word [0FFFEh], 0        ; a RET from the program goes to PSP:0
        sti
        push    ax
        mov     ax, 100h
        push    ax
        xor     ax, ax
        xor     bx, bx
        mov     cx, 00FFh
        mov     dx, PROGRAM_SEGMENT
        mov     si, 100h
        mov     di, 0FFFEh
        xor     bp, bp
        retf

empty_fcb:
        mov     byte [es:di], 0
        inc     di
        mov     al, ' '
        mov     cx, 11
        rep stosb
        ret

; ---- int 20h and int 21h ----------------------------------------------
int20:
        xor     al, al
        jmp     program_ended

int21:
        sti
        cmp     ah, 02h
        je      write_char
        cmp     ah, 08h
        je      read_char
        cmp     ah, 0Bh
        je      input_status
        cmp     ah, 40h
        je      write_handle
        cmp     ah, 4Ch
        je      program_ended
        mov     [cs:unknown_function], ah
        jmp     unknown_call

write_char:
        push    ax
        mov     al, dl
        call    teletype
        call    check_break
        pop     ax
        mov     al, dl                  ; DOS leaves the character in AL
        iret

read_char:
        cmp     byte [cs:pending], 0
        je      .read
        mov     al, [cs:pending_scan]
        mov     byte [cs:pending], 0
        iret
.read:  push    ax
        xor     ah, ah
        int     16h
        call    is_break
        je      break_ended
        or      al, al
        jnz     .char
        mov     [cs:pending_scan], ah   ; an extended key: its scan code next
        mov     byte [cs:pending], 1
.char:  mov     [cs:key_char], al
        pop     ax
        mov     al, [cs:key_char]
        iret

input_status:
        cmp     byte [cs:pending], 0
        jne     .waiting
        call    check_break
        push    ax
        mov     ah, 01h
        int     16h
        pop     ax
        jz      .none
.waiting:
        mov     al, 0FFh
        iret
.none:  xor     al, al
        iret

; Handle 1 is the console; any other handle is not open here: DOS's answer,
; carry set and error 6 (invalid handle).
write_handle:
        cmp     bx, 1
        jne     .bad_handle
        push    cx
        push    si
        mov     si, dx
        jcxz    .done
.next:  lodsb
        call    teletype
        loop    .next
.done:  pop     si
        pop     cx
        mov     ax, cx                  ; the bytes written: all of them
        clc
        jmp     return_with_carry
.bad_handle:
        mov     ax, 6
        stc
return_with_carry:                      ; IRET with the carry flag as it is now
        push    bp
        mov     bp, sp
        jc      .set
        and     byte [bp + 6], 0FEh
        pop     bp
        iret
.set:   or      byte [bp + 6], 01h
        pop     bp
        iret

; AL to the screen at the cursor, page 0; keeps every register.
teletype:
        push    ax
        push    bx
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        pop     bx
        pop     ax
        ret

; ZF set when AX is the key of Ctrl-C (character 03h) or Ctrl-Break (0000h).
is_break:
        or      ax, ax
        jz      .yes
        cmp     al, 03h
.yes:   ret

; Ends the program when Ctrl-C or Ctrl-Break waits in the keyboard buffer,
; as DOS checks at its console calls; keeps every register.
check_break:
        push    ax
        mov     ah, 01h
        int     16h
        jz      .none
        call    is_break
        jne     .none
        xor     ah, ah                  ; take the key out of the buffer
        int     16h
        jmp     break_ended
.none:  pop     ax
        ret

; ---- the end ------------------------------------------------------------
program_ended:
        mov     [cs:status], al
        push    cs
        pop     ds
        mov     si, ended_text
        call    print
        mov     al, [status]
        call    print_number
        mov     si, ended_dot
        call    print
        jmp     halt

break_ended:
        push    cs
        pop     ds
        mov     byte [status], 0        ; DOS's Ctrl-C end leaves return code 0
        call    break_row
        mov     si, break_text
        call    print
        jmp     halt

unknown_call:
        push    cs
        pop     ds
        mov     byte [status], 0FFh
        mov     si, unknown_text
        call    print
        mov     al, [unknown_function]
        call    print_hex
        mov     si, unknown_end
        call    print
        jmp     halt

halt:
        mov     si, restart_text
        call    print
%ifdef DEBUG_EXIT
        mov     al, [status]
        out     0F4h, al
%endif
        sti
.stay:  hlt
        jmp     .stay

; Where the Ctrl-C message starts: column 0 of the row below the lowest row of
; the screen that holds a character other than a blank (the program colours no
; blanks: only the menu's letters have another attribute). When that lowest
; row is the last one, the screen first scrolls up a line, as the teletype
; does at the bottom: the message takes the last row and the program's rows
; move up one, its top row going; the restart line after it scrolls once more.
; On an empty screen the top row.
LAST_ROW    equ 24
LAST_COLUMN equ 79

break_row:
        mov     dh, LAST_ROW
.row:   mov     dl, LAST_COLUMN
.cell:  call    cell_shows
        jnz     .below
        dec     dl
        jns     .cell
        dec     dh
        jns     .row                    ; past the top row DH is FFh
.below: inc     dh
        xor     dl, dl
        cmp     dh, LAST_ROW
        jbe     set_cursor
        mov     dh, LAST_ROW
        call    set_cursor
        mov     al, 10
        jmp     teletype

; ZF clear when the cell at row DH, column DL holds a character other than a
; blank; keeps BX and DX.
cell_shows:
        call    set_cursor
        push    bx
        push    dx
        mov     ah, 08h                 ; AL = the character
        xor     bh, bh
        int     10h
        pop     dx
        pop     bx
        cmp     al, ' '
        ret

; The cursor of page 0 to row DH, column DL; keeps every register.
set_cursor:
        push    ax
        push    bx
        mov     ah, 02h
        xor     bh, bh
        int     10h
        pop     bx
        pop     ax
        ret

; The zero-ended text at DS:SI.
print:  lodsb
        or      al, al
        jz      .out
        call    teletype
        jmp     print
.out:   ret

; AL in decimal.
print_number:
        xor     ah, ah
        mov     bl, 10
        xor     cx, cx
.div:   div     bl
        push    ax                      ; AH = the digit
        inc     cx
        xor     ah, ah
        or      al, al
        jnz     .div
.put:   pop     ax
        mov     al, ah
        add     al, '0'
        call    teletype
        loop    .put
        ret

; AL as two hex digits.
print_hex:
        push    ax
        mov     cl, 4
        shr     al, cl
        call    .digit
        pop     ax
        and     al, 0Fh
.digit: and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 'A' - '0' - 10
.out:   call    teletype
        ret

ended_text:     db 13, 10, 'QUARNEX ended with exit status ', 0
ended_dot:      db '.', 0
break_text:     db 'QUARNEX was ended by Ctrl-C or Ctrl-Break.', 0
unknown_text:   db 13, 10, 'QUARNEX called DOS function ', 0
unknown_end:    db 'h, which this floppy does not provide.', 0
; The last line ends without a new line: on a screen that ends on its last
; row one would scroll the program's screen a row further up.
restart_text:   db 13, 10, 'Remove the floppy and restart the machine.', 0
status:         db 0
unknown_function: db 0
pending:        db 0
pending_scan:   db 0
key_char:       db 0
