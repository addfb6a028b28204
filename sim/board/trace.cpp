#include "sim/board/trace.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "sim/drive/output_file.h"

namespace quarnex::sim {

bool Trace::open(const std::string& path) {
    close();
    OutputFile file = open_output_file(path, "trace file");
    if (file.fd >= 0) out_ = ::fdopen(file.fd, "w");
    if (out_ == nullptr) {
        error_ = file.fd < 0 ? file.error : "cannot open trace file " + path + ": " + std::strerror(errno);
        if (file.fd >= 0) ::close(file.fd);
        return false;
    }
    error_.clear();
    std::fputs("# port trace: '>' written by the program, '<' read by it; "
               "the state is the device's after the access\n",
               out_);
    return true;
}

void Trace::close() {
    if (out_ == nullptr) return;
    flush_repeats();
    std::fclose(out_);
    out_ = nullptr;
    last_.clear();
}

void Trace::access(char direction, Width width, std::uint16_t port, std::uint16_t value,
                   std::string_view device, std::string_view state) {
    char text[64];
    if (width == Width::Byte) {
        std::snprintf(text, sizeof text, "%c byte 0x%03X   0x%02X  ", direction, port, value);
    } else {
        std::snprintf(text, sizeof text, "%c word 0x%03X 0x%04X  ", direction, port, value);
    }
    std::string entry(text);
    entry.append(device);
    entry += ": ";
    entry.append(state);
    line(entry);
}

void Trace::line(const std::string& text) {
    if (text == last_) {
        ++repeats_;
        return;
    }
    flush_repeats();
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    last_ = text;
}

void Trace::flush_repeats() {
    if (repeats_ == 0) return;
    std::fprintf(out_, "   (the line above %llu more times)\n",
                 static_cast<unsigned long long>(repeats_));
    repeats_ = 0;
}

}  // namespace quarnex::sim
