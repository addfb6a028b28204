// A plant for the image check's test, never part of QUARNEX.COM: data in a
// section of its own, which the link puts past the program's 64 KB segment.
extern "C" {
[[gnu::section(".planted_far")]] int planted_far = 1;
int* planted_reference() { return &planted_far; }
}
