// A plant for the image check's test, never part of QUARNEX.COM: code that
// reads a function's bytes as data (a move from a direct address), through
// DS, where the code is not.
extern "C" {
int planted_code_read_moffs() { return 1; }
unsigned planted_reference() {
    unsigned value;
    asm volatile("movl planted_code_read_moffs, %0" : "=a"(value));
    return value;
}
}
