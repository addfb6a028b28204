// A fixture of the layer check: an adapter file that includes the shell.
#include "adapter/fine.h"
#include "shell/startup.h"
