; The program's first instructions, at offset 0x100 of its code segment,
; where DOS starts a .COM with CS = DS = ES = SS = the program segment prefix.
; The data lies in the file right after the code, and the linker placed it
; at offsets of its own segment, __data_paragraph paragraphs above CS.
;
; 1. DS = the data segment (8086 code: the processor check's message is data).
; 2. The processor check (8086 code, cpu_check.inc).
; 3. FS = the program segment prefix, which DS was at entry: the command tail
;    and the top of memory are read through it (program_segment.cpp).
; 4. The memory check, counted from the data segment: its data, uninitialised
;    data and stack must lie below the top of memory DOS gave (the word at
;    offset 2 of the prefix); else the program says so and ends with
;    status 1. Whether the two heap blocks are there too is the heap's
;    decision (dos_heap.cpp).
; 5. SS:SP moves to the stack in the data segment, before anything is zeroed
;    or called: DOS left it at the top of the prefix's 64 KB, which is
;    inside the data segment's range (in a heap block, when memory is tight).
; 6. ES = the data segment; the uninitialised data is zeroed: DOS loads the
;    file and nothing more.
; 7. dos_main, which never returns. The program has no static constructors
;    (the linker script refuses an image with any), so none are run.

        bits    16
        section .startup progbits alloc exec nowrite align=1

        extern  dos_main
        extern  __data_paragraph, __bss_start, __bss_end, __stack_top, __stack_paragraphs_end
        global  _start

        cpu     8086
_start:
        mov     bp, ds                  ; the prefix (the processor check keeps BP)
        mov     ax, cs
        add     ax, __data_paragraph
        mov     ds, ax
%include "cpu_check.inc"

        cpu     386
cpu_is_386:
        mov     fs, bp
        mov     bx, ds
        mov     ax, [fs:2]              ; top of memory, a segment
        sub     ax, bx
        jb      .no_memory
        cmp     ax, __stack_paragraphs_end
        jb      .no_memory

        cli
        mov     ss, bx
        mov     esp, __stack_top
        sti

        mov     es, bx
        cld
        xor     eax, eax
        mov     edi, __bss_start
        mov     ecx, __bss_end
        sub     ecx, edi
        rep     stosb

        call    dword dos_main          ; a 32-bit near call, as the compiler's code returns
        ; dos_main never returns; should it, the program still ends.
        mov     ax, 0x4C01
        int     0x21

.no_memory:
        mov     ah, 0x40
        mov     bx, 1
        mov     cx, memory_message_end - memory_message
        mov     dx, memory_message      ; in the data segment, DS
        int     0x21
        mov     ax, 0x4C01
        int     0x21

        section .rodata
; The same words as the program's own message when a heap block is missing.
memory_message:
        db      13, 10, 13, 10, " INSUFFICENT MEMORY ", 13, 10, 13, 10
memory_message_end:
