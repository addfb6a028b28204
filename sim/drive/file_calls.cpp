/*
 * Holds the table of host calls and the pointer that selects it or a substitute.
 */
#include "sim/drive/file_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quarnex::sim {

const FileCalls kHostFileCalls = {::pread, ::pwrite, ::fallocate, ::fsync, ::msync, ::mmap, ::ftruncate};

namespace detail {
// Constant initialisation means static constructors in other files already find a usable table
// here.
constinit const FileCalls* installed_file_calls = &kHostFileCalls;
}

const FileCalls* install_file_calls(const FileCalls* calls) {
    const FileCalls* replaced = detail::installed_file_calls;
    detail::installed_file_calls = calls != nullptr ? calls : &kHostFileCalls;
    return replaced;
}

}  // namespace quarnex::sim
