// A plant for the image check's test, never part of QUARNEX.COM: a code
// pointer in the data that points 256 bytes past the code's end: an offset
// that is inside the data segment's range, but no code address.
asm(".section .data.planted_code_pointer_past_code,\"aw\",@progbits\n"
    ".globl planted_code_pointer_past_code\n"
    "planted_code_pointer_past_code: .long __code_end + 0x100\n"
    ".previous\n");
extern "C" {
extern void (*planted_code_pointer_past_code)();
void planted_reference() { planted_code_pointer_past_code(); }
}
