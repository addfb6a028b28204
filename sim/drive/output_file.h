// Output files beside the disk images (the machine's trace, an exported raw
// image): opened so that a mistyped name can never destroy an image. A path
// that is a symbolic link, a disk image, or a file another open holds locked
// (a running program's image, this process's own included) is refused before
// a byte is written.
#pragma once

#include <string>

#include "result/result.h"

namespace quarnex::sim {

// Creates or empties the regular file at `path` (a device such as /dev/null
// is opened as it is; a FIFO is opened for writing only, and refused when no
// program reads it): the descriptor, open for writing, or the refusal
// naming the file and the reason. The descriptor keeps an exclusive lock on
// a regular file, so that no program opens it as an image while it is
// written.
Result<int> open_output_file(const std::string& path, const std::string& what);

// The same refusals for a path that is about to be replaced whole (by a
// rename over it); nothing is opened.
Result<void> may_replace_output(const std::string& path, const std::string& what);

// The mode every file made here is created with; the kernel takes the umask
// from it, so a new file is 0666 less the umask as other programs' files are.
inline constexpr unsigned kNewFileMode = 0666;

// A new, empty regular file, as mkstemp makes it: `name_template` ends in
// "XXXXXX", which is replaced by the name the file got. Unlike mkstemp's
// 0600 its mode is kNewFileMode less the umask, since the file is renamed
// into place as the user's output. The descriptor (read-write, close on
// exec), or -1 with errno set.
int create_unique_file(std::string& name_template);

}  // namespace quarnex::sim
