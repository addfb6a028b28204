/*
 * Lets a test run a simulated disk adapter through its I/O ports and see what reached the drive.
 * SetUp takes a buffer from a fresh DOS heap, then build makes the machine, installs it as the
 * port backend and attaches a logging drive 0. An exchange is an attention byte at 0x322, a
 * request byte at 0x324, words at 0x320 once DRQ is up, and an interrupt status read from 0x324.
 * The format and write helpers send a command block first and start the data phase only if it is
 * answered with 0x00. prepare brings the adapter through reset, configuration and initialisation.
 */
#include "tests/support/sim_fixture.h"

#include <algorithm>
#include <cstring>

#include "host/dos_heap_memory.h"
#include "platform/dos_heap.h"
#include "port/port_backend.h"

namespace quarnex::test {

// ----------------------------------------------------------- RecordingDrive

sim::FormatStatus RecordingDrive::format_track(std::uint16_t cylinder, std::uint8_t head,
                                               std::span<const sim::SectorId> ids) {
    // The access is logged before the forced answer is looked at, so a forced format still shows
    // in the log, with its IDs, though the inner drive is left untouched. The forced answer holds
    // for every track, not for one.
    accesses_.push_back({'F', cylinder, head, 0});
    last_ids_.assign(ids.begin(), ids.end());
    if (forced_format_) return *forced_format_;
    return inner_->format_track(cylinder, head, ids);
}

sim::SectorStatus RecordingDrive::verify_sector(std::uint16_t cylinder, std::uint8_t head,
                                                std::uint8_t sector) {
    accesses_.push_back({'V', cylinder, head, sector});
    // One forced entry answers both verifies and writes of its sector, and it stays in force:
    // looking it up does not use it up, and clear_log leaves it.
    if (auto it = forced_.find({cylinder, head, sector}); it != forced_.end()) return it->second;
    return inner_->verify_sector(cylinder, head, sector);
}

sim::SectorStatus RecordingDrive::write_sector(std::uint16_t cylinder, std::uint8_t head,
                                               std::uint8_t sector,
                                               std::span<const std::uint8_t, sim::kSectorBytes> data) {
    accesses_.push_back({'W', cylinder, head, sector});
    // Only nine bytes of the sector are kept, the last one here and the first eight in the copy
    // below, so patterns that differ only in between log as equal.
    Write w{cylinder, head, sector, {}, data[sim::kSectorBytes - 1]};
    std::copy_n(data.begin(), w.first.size(), w.first.begin());
    writes_.push_back(w);
    if (auto it = forced_.find({cylinder, head, sector}); it != forced_.end()) return it->second;
    return inner_->write_sector(cylinder, head, sector, data);
}

// ----------------------------------------------------------- blocks

void expect_no_violations(const sim::Machine& machine) {
    // A non-fatal check, so TearDown goes on to uninstall and destroy the machine after a failure.
    EXPECT_TRUE(machine.violation_log().empty()) << "violations recorded:\n" << machine.violation_report();
}

sim::MachineConfig on_dos_heap(sim::MachineConfig config) {
    config.memory = host::dos_heap_memory();
    return config;
}

std::array<std::uint8_t, 6> ccb(std::uint8_t command, std::uint16_t cylinder, std::uint8_t head,
                                std::uint8_t sector, std::uint8_t count, std::uint8_t size_code) {
    // Byte 1 holds cylinder bits 8-11 below the head, and the size code goes before the count, the
    // reverse of the parameters. Cylinder 614 (0x266) with head 3 gives 0x32, then 0x66.
    return {command, static_cast<std::uint8_t>(((cylinder >> 8) & 0x0F) | (head << 4)),
            static_cast<std::uint8_t>(cylinder & 0xFF), sector, size_code, count};
}

// ----------------------------------------------------------- fixture

sim::MachineConfig SimMachineTest::default_config() { return on_dos_heap(); }

void SimMachineTest::SetUp() {
    // The heap is reset before the buffer is taken from it; a reset afterwards would take the
    // block away again. If the allocation fails, the assertion leaves SetUp before build.
    platform::reset_dos_heap();
    buffer_ = pc::dos_allocate(16384);
    ASSERT_NE(buffer_, nullptr);
    build(default_config());
}

void SimMachineTest::TearDown() {
    // machine_ is null when SetUp stopped early. The log has to be read here, while the machine
    // still exists.
    if (machine_ && !violations_expected_) expect_no_violations(*machine_);
    // The port layer was given a raw pointer to the machine, so it is taken out before the machine
    // is destroyed.
    install_port_backend(nullptr);
    machine_.reset();
}

void SimMachineTest::build(sim::MachineConfig config) {
    // A test may call this again: the assignment below destroys the previous machine, with its
    // violation log, so the port layer must let go of it first. References to the old machine's
    // drives end here too, and drive0_ is set anew.
    install_port_backend(nullptr);
    machine_ = std::make_unique<sim::Machine>(std::move(config));
    install_port_backend(machine_.get());
    drive0_ = &attach_memory_drive(0);
}

RecordingDrive& SimMachineTest::attach_memory_drive(std::size_t number, sim::Geometry geometry,
                                                    std::vector<sim::DefectSpot> defects) {
    auto drive = std::make_unique<RecordingDrive>(sim::make_memory_drive(geometry, std::move(defects), 7));
    // Taken before the move, which hands over the pointer but leaves the drive at its address.
    RecordingDrive& ref = *drive;
    machine_->attach_drive(number, std::move(drive));
    if (number == 0) drive0_ = &ref;
    return ref;
}

std::size_t SimMachineTest::violations_mentioning(const std::string& text) const {
    // Counts violations, not occurrences: a description that holds the text twice adds one.
    std::size_t n = 0;
    for (const sim::Violation& v : machine_->violations()) {
        if (v.description.find(text) != std::string::npos) ++n;
    }
    return n;
}

std::uint8_t SimMachineTest::status() { return pc::port_read_byte(0x322); }
std::uint8_t SimMachineTest::interrupt_status() { return pc::port_read_byte(0x324); }

bool SimMachineTest::poll_until(std::uint8_t mask, std::uint8_t want, int limit) {
    // The bound is a number of status reads, not a time.
    for (int i = 0; i < limit; ++i) {
        if ((status() & mask) == want) return true;
    }
    return false;
}

std::uint8_t SimMachineTest::run_until_interrupt() {
    if (!poll_until(0x02, 0x02)) {
        ADD_FAILURE() << "no interrupt after " << kPumpLimit << " polls; adapter "
                      << machine_->adapter().state_name();
        return 0xEE;
    }
    return interrupt_status();
}

void SimMachineTest::reset() {
    pc::port_write_byte(0x322, 0xC0);
    pc::port_write_byte(0x322, 0x00);
    EXPECT_TRUE(wait_ready()) << machine_->adapter().state_name();
    pc::port_write_byte(0x322, 0x40);
}

void SimMachineTest::send_block(std::uint8_t request, std::span<const std::uint8_t> bytes) {
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, request);
    // A failed assertion leaves only this method. The caller carries on and waits for an
    // interrupt, within its own bound.
    ASSERT_TRUE(wait_drq()) << machine_->adapter().state_name();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // Words go out low byte first, and an odd last byte is paired with zero: 5 bytes make 3
        // words.
        const std::uint8_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        pc::port_write_word(0x320, static_cast<std::uint16_t>(bytes[i] | (high << 8)));
    }
}

void SimMachineTest::configure(std::uint8_t drive, std::span<const std::uint8_t> csb) {
    ASSERT_TRUE(wait_ready());
    // The drive number sits from bit 2 up, below the request's own bits: drive 1 gives 0x44.
    send_block(static_cast<std::uint8_t>(0x40 | drive * 4), csb);
    EXPECT_EQ(run_until_interrupt(), 0x00);
}

void SimMachineTest::prepare(std::uint8_t drive) {
    reset();
    configure(drive);
    // The size code is given as 0 here, since ccb would otherwise put in 2.
    const auto init = ccb(kInitialise, 0, 0, 0, 0, 0);
    EXPECT_EQ(command(init, drive), 0x00);
    // As the program does before its next exchange: the adapter stays busy a
    // few polls after a command has ended.
    EXPECT_TRUE(wait_ready()) << machine_->adapter().state_name();
}

std::uint8_t SimMachineTest::command(std::span<const std::uint8_t, 6> block, std::uint8_t drive) {
    EXPECT_TRUE(wait_ready()) << machine_->adapter().state_name();
    send_block(static_cast<std::uint8_t>(0x80 | drive * 4), block);
    return run_until_interrupt();
}

std::array<std::uint8_t, 14> SimMachineTest::read_ssb_bytes(std::uint8_t drive) {
    std::array<std::uint8_t, 14> ssb{};
    EXPECT_TRUE(wait_ready());
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, static_cast<std::uint8_t>(0x20 | drive * 4));
    if (!wait_drq()) {
        ADD_FAILURE() << "no DRQ for the SSB; adapter " << machine_->adapter().state_name();
        // Without DRQ the caller gets all zeros, and no interrupt is waited for.
        return ssb;
    }
    for (std::size_t i = 0; i < ssb.size(); i += 2) {
        const std::uint16_t word = pc::port_read_word(0x320);
        ssb[i] = static_cast<std::uint8_t>(word & 0xFF);
        ssb[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    EXPECT_EQ(run_until_interrupt(), 0x00);
    return ssb;
}

void SimMachineTest::send_pio_words(std::span<const std::uint8_t> bytes) {
    // DRQ is awaited once, before the first word; the whole table then follows without another
    // poll.
    ASSERT_TRUE(wait_drq()) << machine_->adapter().state_name();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint8_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        pc::port_write_word(0x320, static_cast<std::uint16_t>(bytes[i] | (high << 8)));
    }
}

void SimMachineTest::program_dma(std::uint8_t channel, std::uint32_t address, std::uint16_t count,
                                 std::uint8_t mode) {
    pc::port_write_byte(0x18, static_cast<std::uint8_t>(0x70 | channel));
    pc::port_write_byte(0x1A, mode);
    // Each write to 0x18 selects a register of the channel, and the bytes written to 0x1A after it
    // fill that register from the low end: address 0x12345 goes out as 0x45, 0x23, 0x01.
    // Interrupts stay off so that no handler can get between a selection and its bytes.
    pc::disable_interrupts();
    pc::port_write_byte(0x18, static_cast<std::uint8_t>(0x20 | channel));
    pc::port_write_byte(0x1A, static_cast<std::uint8_t>(address & 0xFF));
    pc::port_write_byte(0x1A, static_cast<std::uint8_t>((address >> 8) & 0xFF));
    pc::port_write_byte(0x1A, static_cast<std::uint8_t>((address >> 16) & 0xFF));
    pc::port_write_byte(0x18, static_cast<std::uint8_t>(0x40 | channel));
    pc::port_write_byte(0x1A, static_cast<std::uint8_t>(count & 0xFF));
    pc::port_write_byte(0x1A, static_cast<std::uint8_t>(count >> 8));
    pc::enable_interrupts();
    // Unmasked last, once address and count are complete.
    pc::port_write_byte(0x18, static_cast<std::uint8_t>(0xA0 | channel));
}

void SimMachineTest::set_light(bool on) {
    // The port is read, changed in bit 7 alone and written back; with interrupts off, no handler
    // can change the other bits in between.
    pc::disable_interrupts();
    const std::uint8_t value = pc::port_read_byte(0x92);
    pc::port_write_byte(0x92, static_cast<std::uint8_t>(on ? value | 0x80 : value & 0x7F));
    pc::enable_interrupts();
}

std::uint8_t SimMachineTest::format_by_pio(std::uint16_t cylinder, std::uint8_t head,
                                           std::span<const std::uint8_t> ids, std::uint8_t drive) {
    // An ID takes 5 bytes, so a table of 85 bytes announces 17 sectors.
    const auto block = ccb(kFormat, cylinder, head, 0, static_cast<std::uint8_t>(ids.size() / 5));
    const std::uint8_t answer = command(block, drive);
    if (answer != 0x00) return answer;
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, static_cast<std::uint8_t>(0x10 | drive * 4));
    send_pio_words(ids);
    return run_until_interrupt();
}

std::uint8_t SimMachineTest::format_by_dma(std::uint16_t cylinder, std::uint8_t head,
                                           std::span<const std::uint8_t> ids, std::uint8_t drive) {
    const auto block = ccb(kFormat, cylinder, head, 0, static_cast<std::uint8_t>(ids.size() / 5));
    const std::uint8_t answer = command(block, drive);
    if (answer != 0x00) return answer;
    // The DMA reads the machine's memory, which is the DOS heap, so the IDs are copied into the
    // buffer there.
    std::memcpy(buffer_, ids.data(), ids.size());
    // The DMA count is one less than the words to move, with an odd byte rounded up: 85 bytes are
    // 43 words, count 42. The table must not be empty, or the count wraps to 65535.
    const auto count = static_cast<std::uint16_t>((ids.size() + 1) / 2 - 1);
    const std::uint8_t level = machine_->adapter().arbitration_level();
    pc::port_write_byte(0x322, 0x65);
    // The channel is set up before the request byte below asks for the data phase.
    program_dma(level, buffer_address(), count);
    pc::port_write_byte(0x324, static_cast<std::uint8_t>(0x10 | drive * 4));
    return run_until_interrupt();
}

std::uint8_t SimMachineTest::write_by_pio(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                          std::uint8_t count, std::uint8_t drive) {
    const std::uint8_t answer = command(ccb(kWrite, cylinder, head, sector, count), drive);
    if (answer != 0x00) return answer;
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, static_cast<std::uint8_t>(0x10 | drive * 4));
    for (std::size_t s = 0; s < count; ++s) {
        // Like the program: DRQ for the sector, or the interrupt that ends the run.
        bool drq = false;
        for (int i = 0; i < kPumpLimit && !drq; ++i) {
            // One read serves both tests, and DRQ is looked at first. An interrupt without DRQ
            // means the adapter ended the run early; its status is returned and the remaining
            // sectors are not sent.
            const std::uint8_t st = status();
            if ((st & 0x10) != 0) {
                drq = true;
            } else if ((st & 0x02) != 0) {
                return interrupt_status();
            }
        }
        if (!drq) {
            ADD_FAILURE() << "no DRQ for sector " << s << "; adapter " << machine_->adapter().state_name();
            return 0xEE;
        }
        for (std::size_t w = 0; w < 256; ++w) {
            // Sector s starts at s * 512 in the buffer, whose 16,384 bytes hold 32 sectors, so
            // count may be at most 32.
            const std::size_t at = s * 512 + w * 2;
            pc::port_write_word(0x320, static_cast<std::uint16_t>(buffer_[at] | (buffer_[at + 1] << 8)));
        }
    }
    return run_until_interrupt();
}

std::uint8_t SimMachineTest::write_by_dma(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                          std::uint8_t count, std::uint8_t drive) {
    const std::uint8_t answer = command(ccb(kWrite, cylinder, head, sector, count), drive);
    if (answer != 0x00) return answer;
    const std::uint8_t level = machine_->adapter().arbitration_level();
    pc::port_write_byte(0x322, 0x65);
    // 256 words a sector, less one: 17 sectors give 4351. The count must be 1 to 32, as 0 would
    // wrap to 65535 and more would run past the buffer.
    program_dma(level, buffer_address(), static_cast<std::uint16_t>(count * 256 - 1));
    pc::port_write_byte(0x324, static_cast<std::uint8_t>(0x10 | drive * 4));
    return run_until_interrupt();
}

}  // namespace quarnex::test
