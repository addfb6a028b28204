// A front end whose keyboard status tests cost the simulated machine time,
// as the DOS status call costs a real PC: an adapter wait tests the keyboard
// after every status poll, so both make up the time the wait lasts.
// Everything else goes to the front end it wraps.
#pragma once

#include <memory>

#include "platform/pc.h"
#include "sim/machine.h"

namespace quarnex::host {

class ClockedFrontEnd : public platform::FrontEnd {
public:
    ClockedFrontEnd(std::unique_ptr<platform::FrontEnd> inner, sim::Machine& machine)
        : inner_(std::move(inner)), machine_(machine) {}

    void screen_changed(const platform::TextScreen& screen) override { inner_->screen_changed(screen); }
    void bell() override { inner_->bell(); }
    void poll_keys(platform::KeyboardBuffer& keyboard) override {
        machine_.keyboard_tested();
        inner_->poll_keys(keyboard);
    }
    void wait_for_key(platform::KeyboardBuffer& keyboard) override { inner_->wait_for_key(keyboard); }
    void shutdown(int exit_status, const platform::TextScreen& screen) override {
        inner_->shutdown(exit_status, screen);
    }

private:
    std::unique_ptr<platform::FrontEnd> inner_;
    sim::Machine& machine_;
};

}  // namespace quarnex::host
