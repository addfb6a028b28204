; SAVESCR.COM: saves what a scripted DOS session needs to be checked.
;
;   SAVESCR status
;
; Writes, in the current directory:
;   SCREEN.BIN  the text screen now (B800:0000, 4000 bytes) and the cursor
;               word of page 0 (0040:0050: column, then row);
;   KEYS.BIN    the screens KEYFEED copied at each key it typed, in the same
;               form one after the other (empty without KEYFEED);
;   STATUS.TXT  "status S", S being this program's argument (the batch file
;               finds it with IF ERRORLEVEL), "code C", the return code of
;               the last program as DOS function 4Dh reports it, and
;               "keys T of N", the keys KEYFEED typed and the keys it had.
; Exit status 0 when every file was written, 1 otherwise.
        cpu     8086
        org     100h

start:
        cld
        ; the last program's return code, before anything else can end
        mov     ah, 4Dh
        int     21h
        mov     [return_code], al

        ; SCREEN.BIN
        mov     si, 0B800h
        xor     di, di
        mov     cx, 4000
        mov     dx, screen_name
        call    create
        jc      failed
        mov     ax, 40h                 ; the cursor word
        mov     es, ax
        mov     ax, [es:50h]
        mov     [cursor], ax
        push    ds
        mov     ds, si
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h
        int     21h
        pop     ds
        jc      failed
        mov     dx, cursor
        mov     cx, 2
        mov     ah, 40h
        int     21h
        jc      failed
        call    close

        ; KEYS.BIN: KEYFEED is found through the int 16h vector
        mov     ax, 3516h
        int     21h
        mov     [feeder], es
        mov     si, signature
        mov     di, 103h
        mov     cx, 8
        repe cmpsb
        jne     .no_feeder
        mov     ax, [es:10Dh]
        mov     [typed], ax
        mov     ax, [es:10Bh]
        mov     [listed], ax
        mov     ax, [es:10Fh]
        mov     [snaps], ax
        jmp     .keys
.no_feeder:
        mov     word [feeder], 0
.keys:
        mov     dx, keys_name
        call    create
        jc      failed
        cmp     word [feeder], 0
        je      .keys_done
        ; the copies of the last four keys, oldest first: KEYFEED keeps the
        ; copy of key k in slot k mod 4
        mov     ax, [typed]
        mov     [slot], ax
        mov     cx, 4
        cmp     ax, cx
        jae     .save
        mov     cx, ax
        mov     word [slot], 0
        jcxz    .keys_done
.save:  push    cx
        mov     ax, [slot]
        and     ax, 3
        mov     cx, 4002
        mul     cx
        add     ax, [snaps]
        mov     dx, ax
        push    ds
        mov     ds, [feeder]
        mov     ah, 40h
        int     21h
        pop     ds
        pop     cx
        jc      failed
        inc     word [slot]
        loop    .save
.keys_done:
        call    close

        ; STATUS.TXT
        push    ds
        pop     es
        mov     di, text
        mov     si, status_label
        call    copy_string
        mov     si, 81h                 ; the argument, blanks skipped
.skip:  lodsb
        cmp     al, ' '
        je      .skip
.arg:   cmp     al, 0Dh
        je      .arg_done
        stosb
        lodsb
        jmp     .arg
.arg_done:
        mov     si, code_label
        call    copy_string
        mov     al, [return_code]
        xor     ah, ah
        call    put_number
        mov     si, keys_label
        call    copy_string
        mov     ax, [typed]
        call    put_number
        mov     si, of_label
        call    copy_string
        mov     ax, [listed]
        call    put_number
        mov     ax, 0A0Dh
        stosw
        mov     dx, status_name
        call    create
        jc      failed
        mov     cx, di
        sub     cx, text
        mov     dx, text
        mov     ah, 40h
        int     21h
        jc      failed
        call    close
        mov     ax, 4C00h
        int     21h

failed:
        mov     ah, 09h
        mov     dx, failed_text
        int     21h
        mov     ax, 4C01h
        int     21h

; DX = file name: creates it, [handle] and BX = its handle, CF set on
; failure.
create:
        push    cx
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        pop     cx
        jc      .out
        mov     [handle], ax
        mov     bx, ax                  ; the writes that follow use it
.out:   ret

close:
        mov     bx, [handle]
        mov     ah, 3Eh
        int     21h
        ret

; Copies the zero-ended string at SI to DI (without the zero).
copy_string:
        lodsb
        or      al, al
        jz      .out
        stosb
        jmp     copy_string
.out:   ret

; AX in decimal at DI.
put_number:
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.put:   pop     ax
        add     al, '0'
        stosb
        loop    .put
        ret

signature:      db 'KEYFEED1'
screen_name:    db 'SCREEN.BIN', 0
keys_name:      db 'KEYS.BIN', 0
status_name:    db 'STATUS.TXT', 0
status_label:   db 'status ', 0
code_label:     db 13, 10, 'code ', 0
keys_label:     db 13, 10, 'keys ', 0
of_label:       db ' of ', 0
failed_text:    db 'SAVESCR: cannot write its files', 13, 10, '$'
return_code:    db 0
cursor:         dw 0
handle:         dw 0
feeder:         dw 0
typed:          dw 0
listed:         dw 0
snaps:          dw 0
slot:           dw 0
text:
