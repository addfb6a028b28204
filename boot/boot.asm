; Boot sector of the QUARNEX floppy: a 1.44 MB FAT12 disk whose reserved
; sectors, right behind this one, hold the loader (loader.asm) and then
; QUARNEX.COM. The FAT file system behind them holds a copy of QUARNEX.COM,
; so the program can also be copied off the floppy and run from DOS.
;
; make-floppy.sh assembles it with the sizes it measured:
;   LOADER_SECTORS, PROGRAM_SECTORS and RESERVED_SECTORS (1 + the two).
;
; It reads the loader to 0060:0000 and the program to PROGRAM_SEGMENT:0100,
; one sector at a time through int 13h function 02h (a transfer never crosses
; a track, and both areas start on a 64 KB boundary or far below one, so none
; crosses a DMA boundary), and jumps to the loader with the boot drive in DL.
; 8086 code throughout: the program itself tells an older machine that it
; needs a 386.
        cpu     8086
        org     7C00h

%ifndef RESERVED_SECTORS
%error "assemble with -DLOADER_SECTORS=n -DPROGRAM_SECTORS=n -DRESERVED_SECTORS=n"
%endif
%if RESERVED_SECTORS != 1 + LOADER_SECTORS + PROGRAM_SECTORS
%error "RESERVED_SECTORS must be 1 + LOADER_SECTORS + PROGRAM_SECTORS"
%endif
%if LOADER_SECTORS * 512 > 7C00h - 600h
%error "the loader does not fit below the boot sector"
%endif
%if PROGRAM_SECTORS * 512 > 0FF00h - 100h
%error "the program does not fit its segment"
%endif

LOADER_SEGMENT  equ 0060h
PROGRAM_SEGMENT equ 1000h               ; the PSP; the loader builds it there
SECTORS_PER_TRACK equ 18
HEADS           equ 2
TRIES           equ 4

        jmp     short start
        nop
        ; BIOS parameter block of a 1.44 MB floppy
        db      'QUARNEX '              ; maker
        dw      512                     ; bytes per sector
        db      1                       ; sectors per cluster
        dw      RESERVED_SECTORS        ; boot sector, loader and program
        db      2                       ; FATs
        dw      224                     ; root directory entries
        dw      2880                    ; sectors
        db      0F0h                    ; media byte
        dw      9                       ; sectors per FAT
        dw      SECTORS_PER_TRACK
        dw      HEADS
        dd      0                       ; hidden sectors
        dd      0                       ; sectors, when more than 65535
        db      0                       ; drive number
        db      0
        db      29h                     ; the three fields below are present
        dd      51A2B005h               ; volume serial number
        db      'QUARNEX    '           ; volume label
        db      'FAT12   '

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        mov     [boot_drive], dl
        mov     si, 1                   ; the first sector behind this one
        mov     ax, LOADER_SEGMENT
        mov     es, ax
        mov     cx, LOADER_SECTORS
        call    read_sectors
        mov     ax, PROGRAM_SEGMENT + 10h
        mov     es, ax
        mov     cx, PROGRAM_SECTORS
        call    read_sectors
        mov     dl, [boot_drive]
        jmp     LOADER_SEGMENT:0

; Reads CX sectors from sector number SI on to ES:0 on, one at a time; SI
; and ES move past them. A sector that fails TRIES times stops the boot.
read_sectors:
.next:  push    cx
        mov     di, TRIES
.try:   mov     ax, si
        xor     dx, dx
        mov     bx, SECTORS_PER_TRACK
        div     bx                      ; AX = track, DX = sector in the track
        mov     cl, dl
        inc     cl                      ; sectors count from 1
        mov     dh, al
        and     dh, HEADS - 1           ; head
        shr     ax, 1
        mov     ch, al                  ; cylinder
        mov     dl, [boot_drive]
        xor     bx, bx
        mov     ax, 0201h
        int     13h
        jnc     .done
        xor     ah, ah                  ; reset the drive and try again
        mov     dl, [boot_drive]
        int     13h
        dec     di
        jnz     .try
        mov     si, read_error
.print: lodsb
        or      al, al
        jz      .halt
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        jmp     .print
.halt:  hlt
        jmp     .halt
.done:  mov     ax, es
        add     ax, 512 / 16
        mov     es, ax
        inc     si
        pop     cx
        loop    .next
        ret

read_error:     db 'QUARNEX floppy: a sector cannot be read.', 13, 10, 0
boot_drive:     db 0

        times 510 - ($ - $$) db 0
        dw      0AA55h
