/*
 * Turns port accesses, violations and notes into text lines on one stdio stream, folding runs of
 * equal lines into a count. line() holds repeats back until a different line or close() makes
 * flush_repeats() write the count. A null out_ means the trace is off; a failed write sets it so
 * through check(), which is why callers of flush_repeats() test it again.
 */
#include "sim/board/trace.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "sim/drive/output_file.h"

namespace quarnex::sim {

bool Trace::open(const std::string& path) {
    close();
    const Result<int> file = open_output_file(path, "trace file");
    if (!file) {
        error_ = file.error();
        return false;
    }
    out_ = ::fdopen(*file, "w");
    if (out_ == nullptr) {
        // The message is built before the descriptor is closed, since close() may change errno.
        error_ = "cannot open trace file " + path + ": " + std::strerror(errno);
        ::close(*file);
        return false;
    }
    error_.clear();
    path_ = path;
    std::fputs("# port trace: '>' written by the program, '<' read by it; "
               "the state is the device's after the access\n",
               out_);
    return true;
}

void Trace::close() {
    if (out_ == nullptr) return;
    closing_ = true;
    flush_repeats();
    closing_ = false;
    if (out_ == nullptr) return;  // the flush failed and closed it
    std::FILE* out = out_;
    out_ = nullptr;
    // Otherwise an equal first line in the next file would count as a repeat and never be written.
    last_.clear();
    check_close(out);
}

// The last buffered lines go out at fclose: its failure is a failed write
// too, but the run is ending then, so it is only noted in error().
void Trace::check_close(std::FILE* out) {
    if (std::fclose(out) != 0 && error_.empty())
        error_ = "cannot write trace file " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
}

void Trace::check(bool ok) {
    if (!ok && out_ != nullptr) {
        std::FILE* out = out_;
        // Cleared before fail() runs, so a listener that traces something finds the trace off.
        out_ = nullptr;
        last_.clear();
        repeats_ = 0;
        const int saved = errno;
        std::fclose(out);  // what is still buffered cannot reach the reader either
        errno = saved;
        fail();
    }
}

void Trace::fail() {
    error_ = "cannot write trace file " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
    if (write_failure_ && !closing_) {
        // Moved out first, so the listener may install a new one while it runs.
        auto listener = std::move(write_failure_);
        write_failure_ = nullptr;  // once
        listener(error_);
    }
}

void Trace::access(char direction, Width width, std::uint16_t port, std::uint16_t value,
                   std::string_view device, std::string_view state) {
    char text[64];
    // Both formats fill seven columns after the port, so device names line up.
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
    // Three equal lines give one written line and a count of 2.
    if (text == last_) {
        ++repeats_;
        return;
    }
    flush_repeats();
    if (out_ == nullptr) return;
    const bool ok = std::fputs(text.c_str(), out_) >= 0 && std::fputc('\n', out_) != EOF;
    // Set before check(), which clears it again if the write failed.
    last_ = text;
    check(ok);
}

void Trace::flush_repeats() {
    if (repeats_ == 0) return;
    const bool ok = std::fprintf(out_, "   (the line above %llu more times)\n",
                                 static_cast<unsigned long long>(repeats_)) >= 0;
    repeats_ = 0;
    check(ok);
}

}  // namespace quarnex::sim
