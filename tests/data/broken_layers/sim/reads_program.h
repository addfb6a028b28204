// A fixture of the layer check: the machine including a program file.
#include "port/port_io.h"

#include "adapter/waits.h"
