// A plant for the image check's test, never part of QUARNEX.COM: code that
// takes a function's address as an immediate (a function pointer, called
// through a register), which the check must let pass.
extern "C" {
int planted_function_pointer() { return 1; }
int planted_reference() {
    int (*function)();
    asm volatile("movl $planted_function_pointer, %0" : "=r"(function));
    return function();
}
}
