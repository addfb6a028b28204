// The port trace: one line per access with the device's state, violations
// marked, repeated polls folded, nothing written when off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "port/port_backend.h"
#include "sim/board/trace.h"
#include "tests/support/files.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

class TraceTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        path_ = std::filesystem::temp_directory_path() /
                ("quarnex_trace_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    }
    void TearDown() override {
        SimMachineTest::TearDown();
        std::filesystem::remove(path_);
    }
    void build_traced() {
        sim::MachineConfig config = default_config();
        config.trace_path = path_.string();
        build(config);
    }
    std::string contents() {
        install_port_backend(nullptr);
        build(default_config());  // closes the traced machine's file
        return read_file(path_.string());
    }
    std::filesystem::path path_;
};

TEST_F(TraceTest, EveryAccessIsALineWithDirectionWidthPortValueAndState) {
    build_traced();
    pc::port_write_byte(0x322, 0xC0);
    pc::port_write_byte(0x322, 0x00);
    ASSERT_TRUE(wait_ready());
    pc::port_write_byte(0x322, 0x40);
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x40);
    ASSERT_TRUE(wait_drq());
    pc::port_write_word(0x320, 0x8300);
    const std::string text = contents();
    EXPECT_NE(text.find("> byte 0x322   0xC0  adapter: ResetAsserted"), std::string::npos) << text;
    EXPECT_NE(text.find("< byte 0x322   0x01  adapter: Resetting"), std::string::npos) << text;
    EXPECT_NE(text.find("(the line above 1 more times)"), std::string::npos) << text;
    EXPECT_NE(text.find("< byte 0x322   0x00  adapter: AwaitingResetDone"), std::string::npos) << text;
    EXPECT_NE(text.find("> byte 0x324   0x40  adapter: PreparingReceive"), std::string::npos) << text;
    EXPECT_NE(text.find("< byte 0x322   0x10  adapter: ReceivingBlock CSB 0/7"), std::string::npos) << text;
    EXPECT_NE(text.find("> word 0x320 0x8300  adapter: ReceivingBlock CSB 1/7"), std::string::npos) << text;
}

TEST_F(TraceTest, ViolationsAndInterruptFlagChangesAreMarked) {
    expect_violations();
    build_traced();
    pc::disable_interrupts();
    pc::port_write_byte(0x96, 0x0B);
    pc::port_read_byte(0x100);
    pc::port_write_byte(0x96, 0x00);
    pc::enable_interrupts();
    pc::port_read_byte(0x3F6);
    const std::string text = contents();
    EXPECT_NE(text.find("-- interrupts disabled"), std::string::npos) << text;
    EXPECT_NE(text.find("> byte 0x096   0x0B  pos: slot 3"), std::string::npos) << text;
    EXPECT_NE(text.find("< byte 0x100   0xFD  pos: slot 3"), std::string::npos) << text;
    EXPECT_NE(text.find("!! byte read of a port nothing answers (port 0x3F6"), std::string::npos) << text;
    EXPECT_NE(text.find("< byte 0x3F6   0xFF  bus: unclaimed"), std::string::npos) << text;
}

TEST_F(TraceTest, ABadPathLeavesTheTraceOffAndSaysWhy) {
    sim::MachineConfig config = default_config();
    config.trace_path = "/nonexistent-directory/trace.txt";
    build(config);
    EXPECT_FALSE(machine().trace().enabled());
    const Result<void> opened = machine().trace_opened();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("/nonexistent-directory/trace.txt"), std::string::npos) << opened.error();
    prepare();  // the machine works without its trace
}

// A trace FIFO is written, not read: once its reader has gone the writes
// fail, the trace goes off and says so once, where a trace that held the
// read end itself would fill the pipe and then block the run for ever. (The
// lines differ, so no run of repeats is folded: each goes out as written.)
TEST(TraceFifo, AReaderThatLeavesEndsTheTraceWithTheErrorOnce) {
    TempDir dir;
    const std::string fifo = dir.file("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sim::Trace refused;
    EXPECT_FALSE(refused.open(fifo)) << "a FIFO nobody reads";
    EXPECT_NE(refused.error().find("a FIFO that no program is reading"), std::string::npos) << refused.error();

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    sim::Trace trace;
    ASSERT_TRUE(trace.open(fifo)) << trace.error();
    std::vector<std::string> failures;
    trace.on_write_failure([&](const std::string& problem) { failures.push_back(problem); });
    char taken[512];
    ASSERT_GT(::read(reader, taken, sizeof taken), -2);
    ::close(reader);

    auto* const previous = std::signal(SIGPIPE, SIG_IGN);  // as the host has it
    // Well under the pipe's 64 KiB: a trace holding the read end takes it all.
    for (int i = 0; i < 1000 && trace.enabled(); ++i) trace.note("line " + std::to_string(i));
    std::signal(SIGPIPE, previous);
    EXPECT_FALSE(trace.enabled());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "cannot write trace file " + fifo + ": Broken pipe");
    trace.note("after the failure");  // nothing more is tried
    EXPECT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace quarnex::test
