/* QUARNEX.COM in two segments of its own, each up to 64 KB.
 *
 * The code segment is the one DOS starts a .COM in (CS = the program segment
 * prefix, the code linked from offset 0x100):
 *   0x0000  the program segment prefix (DOS's)
 *   0x0100  start-up code and code, padded to a paragraph       (the file)
 * The data segment, DS = ES = SS = CS + __data_paragraph, starts at the
 * paragraph the code's padding ends on; its first 0x10 bytes are the code's
 * last paragraph, so no datum has offset 0, the null pointer:
 *   0x0010  read-only data and data                (the file, after the code)
 *           uninitialised data                    (zeroed at start-up)
 *           the stack
 *           the two heap blocks, from a paragraph boundary
 *           free to the end of the segment
 * The compiler's code never reads code bytes as data: jump tables and string
 * literals are read-only data (through DS), function pointers and return
 * addresses are offsets in the code segment.
 *
 * QUARNEX_HEAP_BLOCK_BYTES comes from the build (--defsym), which reads it
 * from the program state's kHeapBlockBytes.
 *
 * Linked to ELF and turned into the flat file by objcopy: a straight link to
 * a flat binary gives a section it does not place (an inline variable's
 * group, for one) address 0 without a word of warning.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = DEFINED(QUARNEX_STACK_BYTES) ? QUARNEX_STACK_BYTES : 4096;
HEAP_BYTES = 2 * QUARNEX_HEAP_BLOCK_BYTES;

SECTIONS
{
    . = 0x100;
    __image_start = .;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_end = .;

    . = 0x10;
    .data : AT(__code_end) {
        __data_start = .;
        *(.rodata .rodata.*)
        *(.data .data.*)
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    __data_end = .;
    __file_end = LOADADDR(.data) + SIZEOF(.data);
    __data_paragraph = (LOADADDR(.data) - ADDR(.data)) / 16;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    .stack (NOLOAD) : ALIGN(16) {
        __stack_bottom = .;
        . += STACK_BYTES;
        __stack_top = .;
    }
    __stack_paragraphs_end = (__stack_top + 15) / 16;
    __heap_start = ALIGN(16);
    __heap_end = __heap_start + HEAP_BYTES;
    __image_end = __heap_end;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .note .note.* .comment .gnu.hash .dynsym .dynstr .dynamic .interp)
    }
}

ASSERT(__init_array_end == __init_array_start, "QUARNEX.COM: the program may have no static constructors")
ASSERT((LOADADDR(.data) - ADDR(.data)) % 16 == 0, "QUARNEX.COM: the data does not start on a paragraph of the file")
ASSERT(__code_end <= 0x10000, "QUARNEX.COM: the code does not fit its 64 KB segment")
ASSERT(__heap_end <= 0x10000, "QUARNEX.COM: data, stack and heap do not fit their 64 KB segment")
