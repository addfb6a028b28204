// A plant for the image check's test, never part of QUARNEX.COM: a weak
// reference nobody defines, which the link quietly leaves at address 0.
extern "C" {
[[gnu::weak]] extern int planted_undefined;
int* planted_reference() { return &planted_undefined; }
}
