// A plant for the image check's test, never part of QUARNEX.COM: code in a
// section of its own, which the link puts at offset 0x50, inside the program
// segment prefix (and inside the range the data segment's offsets use).
extern "C" {
[[gnu::section(".planted_prefix"), gnu::noinline]] int planted_prefix() { return 1; }
int planted_reference() { return planted_prefix(); }
}
