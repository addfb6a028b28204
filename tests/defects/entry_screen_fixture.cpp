/*
 * Turns row values into key strings, runs the manual entry item on them and gives the texts and
 * drive facts its tests compare. browse_entry picks the numbers, row_keys spells them with an
 * {Enter} after each, and run_item queues the string before bad_sector_entry starts. shown_row
 * renders the same numbers as the window does.
 */
#include "tests/defects/entry_screen_fixture.h"

#include <cstdio>

#include "defects/bad_sector_entry.h"
#include "platform/pc.h"
#include "tests/support/golden_screen.h"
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
    // SetUp makes the program state anew, so the parameters go in after it and before start().
    state.drive_parameters = parameters;
    start();
}

int EntryScreenTest::run_item(const std::string& script) {
    keys(script);
    return run_to_exit([] { bad_sector_entry(); });
}

void EntryScreenTest::format_plainly(std::uint16_t cylinder, std::uint8_t head) {
    ASSERT_EQ(drive().inner().format_track(cylinder, head, plain_track(cylinder, head, 17)), sim::FormatStatus::Ok);
}

bool EntryScreenTest::slot_flagged(std::uint16_t cylinder, std::uint8_t head, std::size_t slot) const {
    const std::vector<sim::SectorId> ids = ids_on_drive(cylinder, head);
    // A slot past the end of the track, or a track with no IDs, counts as not flagged.
    return slot < ids.size() && ids[slot].bad();
}

std::size_t EntryScreenTest::accesses() const { return drive().accesses().size(); }

void EntryScreenTest::forget_accesses() { drive().clear_log(); }

std::pair<int, int> EntryScreenTest::cursor() const {
    return {platform::screen().cursor_row(), platform::screen().cursor_column()};
}

// Cylinder in columns 20-23, head in 40-43, offset in 60-65, blanks between.
std::string EntryScreenTest::shown_row(unsigned cylinder, unsigned head, unsigned offset) {
    char text[96];
    // The fields end at columns 23, 43 and 65, 66 characters in all; cylinder 7 comes out as three
    // blanks and a 7.
    std::snprintf(text, sizeof text, "%20s%4u%16s%4u%16s%6u", "", cylinder, "", head, "", offset);
    return text;
}

std::string EntryScreenTest::golden(const std::string& name) {
    return golden_path("defects/golden/" + name);
}

}  // namespace quarnex::test
