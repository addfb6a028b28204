// Placeholder until the format operation lands.
#include "surface/format_disk.h"

namespace quarnex {
void format_disk() {}
CompletionCode format_all_cylinders() { return completion::Success; }
CompletionCode format_cylinder() { return completion::Success; }
}  // namespace quarnex
