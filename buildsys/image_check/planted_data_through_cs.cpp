// A plant for the image check's test, never part of QUARNEX.COM: code that
// reads a datum through CS, where the data is not.
extern "C" {
int planted_data_through_cs = 1;
int planted_reference() {
    int value;
    asm volatile("movl %%cs:planted_data_through_cs, %0" : "=r"(value));
    return value;
}
}
