// A fixture of the layer check: curses outside the terminal front end.
#include <curses.h>
#include "pc/pc_services.h"
