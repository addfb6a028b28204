/* The layout of QUARNEX.COM in its 64 KB segment, from offset 0:
 *   0x0000  the program segment prefix (DOS's)
 *   0x0100  start-up code, code, read-only data, data   (the file)
 *           uninitialised data                          (zeroed at start-up)
 *           the stack
 *           the two 16 KB heap blocks, from a paragraph boundary
 *           free to the end of the segment
 * Linked to ELF and turned into the flat file by objcopy: a straight link to
 * a flat binary gives a section it does not place (an inline variable's
 * group, for one) address 0 without a word of warning.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = DEFINED(QUARNEX_STACK_BYTES) ? QUARNEX_STACK_BYTES : 4096;
HEAP_BYTES = 2 * 16384;

SECTIONS
{
    . = 0x100;
    __image_start = .;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    __file_end = .;
    .init_array : {
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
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
ASSERT(__heap_end <= 0x10000, "QUARNEX.COM: image, stack and heap do not fit one 64 KB segment")
