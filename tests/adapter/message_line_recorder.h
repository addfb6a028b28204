// A front end that passes everything to the test's headless front end and
// keeps every text the message line (row 24 from column 42) showed, in
// order, so that a text the program puts up and takes down again at once can
// still be checked.
#pragma once

#include <string>
#include <vector>

#include "platform/pc.h"

namespace quarnex::test {

class MessageLineRecorder final : public platform::FrontEnd {
public:
    explicit MessageLineRecorder(platform::FrontEnd& inner) : inner_(inner) {}

    // The distinct texts in the order they appeared (blank lines left out).
    const std::vector<std::string>& texts() const { return texts_; }

    void screen_changed(const platform::TextScreen& screen) override {
        std::string text = screen.row_text(24);
        text = text.size() <= 42 ? std::string{} : text.substr(42);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text != last_) {
            // Text still being written extends the entry it started.
            const bool growing = !last_.empty() && !texts_.empty() && text.rfind(last_, 0) == 0;
            if (growing) {
                texts_.back() = text;
            } else if (!text.empty()) {
                texts_.push_back(text);
            }
            last_ = text;
        }
        inner_.screen_changed(screen);
    }
    void bell() override { inner_.bell(); }
    void poll_keys(platform::KeyboardBuffer& keyboard) override { inner_.poll_keys(keyboard); }
    void wait_for_key(platform::KeyboardBuffer& keyboard) override { inner_.wait_for_key(keyboard); }
    void shutdown(int exit_status, const platform::TextScreen& screen) override {
        inner_.shutdown(exit_status, screen);
    }

private:
    platform::FrontEnd& inner_;
    std::string last_;
    std::vector<std::string> texts_;
};

}  // namespace quarnex::test
