#include "port/port_backend.h"

#include <cstdio>
#include <cstdlib>

#include "pc/pc_services.h"

namespace quarnex {
namespace {

PortBackend* backend = nullptr;

PortBackend& active() {
    if (backend == nullptr) {
        // A port access with nothing behind the layer is a wiring fault of the
        // host start-up, never a user error.
        std::fputs("internal error: port access with no port backend installed\n", stderr);
        std::abort();
    }
    return *backend;
}

}  // namespace

void install_port_backend(PortBackend* b) { backend = b; }
PortBackend* installed_port_backend() { return backend; }

std::uint8_t pc::port_read_byte(std::uint16_t port) { return active().read_byte(port); }
void pc::port_write_byte(std::uint16_t port, std::uint8_t value) { active().write_byte(port, value); }
std::uint16_t pc::port_read_word(std::uint16_t port) { return active().read_word(port); }
void pc::port_write_word(std::uint16_t port, std::uint16_t value) { active().write_word(port, value); }
void pc::port_write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    active().write_words(port, bytes, count);
}
// The processor has one interrupt flag: the console's save-and-restore of it
// (around the keyboard buffer) must see what the port layer set.
void pc::disable_interrupts() {
    pc::restore_interrupts(false);
    active().disable_interrupts();
}
void pc::enable_interrupts() {
    pc::restore_interrupts(true);
    active().enable_interrupts();
}
std::uint32_t pc::physical_address(const void* buffer) { return active().physical_address(buffer); }

}  // namespace quarnex
