// A fixture of the layer check: a header named without its folder.
#include "program_state.h"
