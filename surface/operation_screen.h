// The screen the whole-disk operations share: a title, the cylinder and head
// in progress, and in error-detail mode the heading of the report window.
#pragma once

#include <cstdint>

namespace quarnex {

// Clears rows 11 to 24 and prints the title at (13, 30), the progress label
// at (17, 22), "head:" at (17, 50) and, in error-detail mode, the report
// heading at (18, 20).
void prepare_operation_screen(const char* title, const char* progress_label);
// The current cylinder in its four columns at (17, 43).
void show_progress_cylinder();
// The current head in its two columns at (17, 56).
void show_progress_head();

// At (14, 30), above the closing lines: "N of T tracks were not <done>", T
// the drive's tracks, when `not_done` is above 0; nothing otherwise.
void show_tracks_not_done(std::uint32_t not_done, const char* done);
// The drive's tracks, cylinders x heads.
std::uint32_t drive_tracks();

// A track with no numbered sector has no layout to format and nothing to
// verify or write: true (after a message) when the drive parameters say so.
bool refuse_without_numbered_sectors();

}  // namespace quarnex
