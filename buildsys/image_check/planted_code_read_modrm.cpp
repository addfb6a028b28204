// A plant for the image check's test, never part of QUARNEX.COM: code that
// reads a function's bytes as data (an indexed memory operand), through DS,
// where the code is not.
extern "C" {
int planted_code_read_modrm() { return 1; }
unsigned planted_reference(unsigned index) {
    unsigned value;
    asm volatile("movl planted_code_read_modrm(,%1,4), %0" : "=r"(value) : "r"(index));
    return value;
}
}
