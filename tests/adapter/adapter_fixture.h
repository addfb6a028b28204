// Shared set-up for the adapter tests: the console fixture (fresh program
// state, headless front end with a key script) and a scripted port backend.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapter/adapter_registers.h"
#include "platform/program_exit.h"
#include "state/program_state.h"
#include "tests/adapter/message_line_recorder.h"
#include "tests/support/console_fixture.h"
#include "tests/support/scripted_ports.h"

namespace quarnex::test {

inline constexpr std::uint16_t kStatusPort = 0x322;
inline constexpr std::uint16_t kAttentionPort = 0x322;
inline constexpr std::uint16_t kRequestPort = 0x324;
inline constexpr std::uint16_t kInterruptStatusPort = 0x324;
inline constexpr std::uint16_t kDataPort = 0x320;
inline constexpr std::uint16_t kPortA = 0x92;
inline constexpr std::uint16_t kPosSetupPort = 0x96;
inline constexpr std::uint16_t kDmaFunctionPort = 0x18;
inline constexpr std::uint16_t kDmaExecutePort = 0x1A;

// Status values a scripted adapter shows.
inline constexpr std::uint16_t kReady = 0x00;
inline constexpr std::uint16_t kBusy = 0x01;
inline constexpr std::uint16_t kInterrupt = 0x02;
inline constexpr std::uint16_t kDrq = 0x10;

inline constexpr std::array<std::uint8_t, 8> kUsableCard{0xFD, 0xDF, 0x01, 0x03, 0, 0, 0, 0};

class AdapterTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        recorder_ = std::make_unique<MessageLineRecorder>(front_end());
        platform::install_front_end(recorder_.get());
        // A busy adapter unless a test scripts otherwise: a mistake in a
        // script shows up as a time-out, not as a silent success.
        ports.set_default(kStatusPort, kBusy);
    }

    // The message line, columns 42..79, without trailing blanks.
    std::string message_line() const {
        const std::string text = row(24);
        return text.size() <= 42 ? std::string{} : trimmed(text.substr(42));
    }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    void TearDown() override {
        ConsoleFixture::TearDown();  // takes the recorder out first
        recorder_.reset();
    }

    // Every text the message line showed during the case.
    const std::vector<std::string>& messages() const { return recorder_->texts(); }

    ScriptedPorts ports;

private:
    std::unique_ptr<MessageLineRecorder> recorder_;
};

}  // namespace quarnex::test
