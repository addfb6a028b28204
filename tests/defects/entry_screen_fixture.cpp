#include "tests/defects/entry_screen_fixture.h"

#include <cstdio>

#include "defects/bad_sector_entry.h"
#include "platform/pc.h"
#include "tests/support/sim_fixture.h"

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
    ASSERT_EQ(drive().inner().format_track(cylinder, head, ids), sim::FormatStatus::Ok);
}

bool EntryScreenTest::slot_flagged(std::uint16_t cylinder, std::uint8_t head, std::size_t slot) const {
    const std::vector<sim::SectorId> ids = ids_on_drive(cylinder, head);
    return slot < ids.size() && ids[slot].bad();
}

std::vector<Track> EntryScreenTest::formatted() const {
    std::vector<Track> out;
    for (const RecordingDrive::Access& a : accesses_of('F')) out.emplace_back(a.cylinder, a.head);
    return out;
}

std::size_t EntryScreenTest::accesses() const { return drive().accesses().size(); }

void EntryScreenTest::forget_accesses() { drive().clear_log(); }

std::vector<std::string> EntryScreenTest::screen_rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::kScreenRows; ++r) rows.push_back(row(r));
    return rows;
}

std::pair<int, int> EntryScreenTest::cursor() const {
    return {platform::screen().cursor_row(), platform::screen().cursor_column()};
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
