// A plant for the image check's test, never part of QUARNEX.COM: a call
// whose target is a data address, which in the code segment is whatever
// code happens to lie at that offset.
extern "C" {
int planted_call_to_data = 1;
void planted_reference() { asm volatile("calll planted_call_to_data" : : : "memory"); }
}
