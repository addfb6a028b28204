// A plant for the image check's test, never part of QUARNEX.COM: data at
// address 0 (the link gives it that address with --defsym), where the
// program segment prefix is, as a section the link did not place would be.
extern "C" {
extern int planted_at_zero;
int* planted_reference() { return &planted_at_zero; }
}
