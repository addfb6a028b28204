// A plant for the image check's test, never part of QUARNEX.COM: an object
// that starts inside the data segment and claims to run 64 KB past it.
asm(".section .data.planted_long,\"aw\",@progbits\n"
    ".globl planted_long\n"
    ".type planted_long, @object\n"
    ".size planted_long, 0x10000\n"
    "planted_long: .long 1\n"
    ".previous\n");
extern "C" {
extern int planted_long;
int* planted_reference() { return &planted_long; }
}
