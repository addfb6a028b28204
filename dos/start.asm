; The program's first instructions, at offset 0x100 of its segment, where DOS
; starts a .COM with CS = DS = ES = SS = the program segment prefix.
;
; 1. The processor check (8086 code, cpu_check.inc).
; 2. The memory check: the image, its uninitialised data and the stack must
;    lie below the top of memory DOS gave (the word at offset 2 of the
;    prefix); else the program says so and ends with status 1. Whether the
;    two heap blocks are there too is the heap's decision (dos_heap.cpp).
; 3. The stack moves to its place above the uninitialised data.
; 4. The uninitialised data is zeroed: DOS loads the file and nothing more.
; 5. dos_main, which never returns. The program has no static constructors
;    (the linker script refuses an image with any), so none are run.

        bits    16
        section .startup progbits alloc exec nowrite align=1

        extern  dos_main
        extern  __bss_start, __bss_end, __stack_top, __stack_paragraphs_end
        global  _start

_start:
%include "cpu_check.inc"

        cpu     386
cpu_is_386:
        mov     ax, [2]                 ; top of memory, a segment
        mov     bx, cs
        sub     ax, bx
        jb      .no_memory
        cmp     ax, __stack_paragraphs_end
        jb      .no_memory

        cli
        mov     esp, __stack_top
        sti

        cld
        xor     eax, eax
        mov     edi, __bss_start        ; ES is the program's segment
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
        mov     dx, memory_message
        int     0x21
        mov     ax, 0x4C01
        int     0x21

; The same words as the program's own message when a heap block is missing.
memory_message:
        db      13, 10, 13, 10, " INSUFFICENT MEMORY ", 13, 10, 13, 10
memory_message_end:
