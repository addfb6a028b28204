#include "tests/defects/entry_screen_fixture.h"

#include <cstdio>

#include "adapter/discovery.h"
#include "adapter/port_io.h"
#include "defects/bad_sector_entry.h"
#include "platform/pc.h"
#include "sim/faults.h"

namespace quarnex::test {

std::string row_keys(unsigned cylinder, unsigned head, unsigned offset) {
    return std::to_string(cylinder) + "{Enter}" + std::to_string(head) + "{Enter}" + std::to_string(offset) +
           "{Enter}";
}

Entry browse_entry(unsigned i) { return {100 + i, i % 4, 600 * (i % 16)}; }

std::string browse_rows(unsigned count) {
    std::string keys;
    for (unsigned i = 0; i < count; ++i) {
        const Entry e = browse_entry(i);
        keys += row_keys(e.cylinder, e.head, e.offset);
    }
    return keys;
}

void EntryScreenTest::TearDown() {
    if (machine_) {
        EXPECT_TRUE(machine_->violation_log().empty()) << "violations recorded:\n" << machine_->violation_report();
    }
    install_port_backend(nullptr);
    machine_.reset();
    drive_ = nullptr;
    ConsoleFixture::TearDown();
}

void EntryScreenTest::start(sim::Geometry geometry, std::vector<sim::DefectSpot> defects,
                            const std::vector<std::string>& faults) {
    sim::MachineConfig config;
    for (const std::string& text : faults) {
        const sim::FaultSpecResult parsed = sim::parse_fault_spec(text);
        ASSERT_TRUE(parsed.spec) << parsed.error;
        config.faults.push_back(*parsed.spec);
    }
    machine_ = std::make_unique<sim::Machine>(config);
    auto drive = std::make_unique<RecordingDrive>(sim::make_memory_drive(geometry, std::move(defects), 7));
    drive_ = drive.get();
    machine_->attach_drive(0, std::move(drive));
    install_port_backend(machine_.get());
    check_adapter();
    accesses_seen_ = 0;
}

void EntryScreenTest::restart(const DriveParameters& parameters) {
    TearDown();
    SetUp();
    state.drive_parameters = parameters;
    start();
}

int EntryScreenTest::run_item(const std::string& script) {
    keys(script);
    return run_to_exit([] { bad_sector_entry(); });
}

void EntryScreenTest::format_plainly(std::uint16_t cylinder, std::uint8_t head) {
    std::vector<sim::SectorId> ids;
    for (std::uint8_t sector = 1; sector <= 17; ++sector) ids.push_back(sim::SectorId{sector_id(cylinder, head, sector)});
    ASSERT_EQ(drive_->inner().format_track(cylinder, head, ids), sim::FormatStatus::Ok);
}

bool EntryScreenTest::slot_flagged(std::uint16_t cylinder, std::uint8_t head, std::size_t slot) const {
    const std::vector<sim::TrackSlot> slots = drive_->inner().track_slots(cylinder, head);
    return slot < slots.size() && slots[slot].id.bad();
}

std::vector<Track> EntryScreenTest::formatted() const {
    std::vector<Track> out;
    const auto& all = drive_->accesses();
    for (std::size_t i = accesses_seen_; i < all.size(); ++i)
        if (all[i].kind == 'F') out.emplace_back(all[i].cylinder, all[i].head);
    return out;
}

std::size_t EntryScreenTest::accesses() const { return drive_->accesses().size() - accesses_seen_; }

void EntryScreenTest::forget_accesses() { accesses_seen_ = drive_->accesses().size(); }

std::vector<std::string> EntryScreenTest::screen_rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::kScreenRows; ++r) rows.push_back(row(r));
    return rows;
}

std::pair<int, int> EntryScreenTest::cursor() const {
    return {platform::screen().cursor_row(), platform::screen().cursor_column()};
}

std::string EntryScreenTest::text_at(int r, int c, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(cell(r, c + i).character);
    return out;
}

// Cylinder in columns 20-23, head in 40-43, offset in 60-65, blanks between.
std::string EntryScreenTest::shown_row(unsigned cylinder, unsigned head, unsigned offset) {
    char text[96];
    std::snprintf(text, sizeof text, "%20s%4u%16s%4u%16s%6u", "", cylinder, "", head, "", offset);
    return text;
}

std::string EntryScreenTest::golden(const std::string& name) {
    return std::string(QUARNEX_SOURCE_DIR) + "/tests/defects/golden/" + name;
}

}  // namespace quarnex::test
