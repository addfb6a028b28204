// A fixture of the layer check: the machine including a program file.
#include "port/port_backend.h"

#include "adapter/waits.h"
