// The process entry: the host start-up takes its own options, sets up the
// front end and the simulated machine, then hands the program its command line.
#include "host/host_startup.h"

int main(int argc, char** argv) { return quarnex::host::host_main(argc, argv); }
