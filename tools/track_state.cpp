/*
 * Reduces a track to one state and gives each state its map character, short name and explanation.
 * track_state() asks the drive whether the track is formatted, then scans its slots and lets the
 * most serious finding win. The three lookups depend on the state alone, so a new state needs a
 * case in each.
 */
#include "tools/track_state.h"

namespace quarnex::tools {

// A damaged slot that is flagged bad is dealt with; one that is not is what
// a technician must still see, the permanent kind first.
TrackState track_state(const sim::ImageDrive& drive, std::uint16_t c, std::uint8_t h) {
    if (!drive.track_formatted(c, h)) return TrackState::Unformatted;
    const auto slots = drive.track_slots(c, h);
    if (slots.empty()) return TrackState::NoSectors;
    bool bad = false, intermittent = false;
    for (const sim::TrackSlot& s : slots) {
        // The flag is tested before the damage, so a flagged slot never counts as damaged, and one
        // flagged slot is enough for FlaggedBad if nothing worse turns up.
        if (s.id.bad()) {
            bad = true;
            continue;
        }
        // Nothing outranks this, so the scan can stop. An intermittent slot is only noted, since a
        // later slot may be permanently damaged.
        if (s.damaged && !s.intermittent_only) return TrackState::Damaged;
        if (s.damaged) intermittent = true;
    }
    if (intermittent) return TrackState::Intermittent;
    return bad ? TrackState::FlaggedBad : TrackState::Sound;
}

char state_mark(TrackState state) {
    switch (state) {
        case TrackState::Unformatted: return '.';
        case TrackState::Sound: return 'o';
        case TrackState::NoSectors: return '-';
        case TrackState::FlaggedBad: return 'B';
        case TrackState::Intermittent: return 'i';
        case TrackState::Damaged: return 'X';
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return '?';
}

const char* state_name(TrackState state) {
    switch (state) {
        case TrackState::Unformatted: return "unformatted";
        case TrackState::Sound: return "sound";
        case TrackState::NoSectors: return "no sectors";
        case TrackState::FlaggedBad: return "flagged bad";
        case TrackState::Intermittent: return "intermittent";
        case TrackState::Damaged: return "damaged";
    }
    return "";
}

const char* state_meaning(TrackState state) {
    switch (state) {
        case TrackState::Unformatted: return "unformatted";
        case TrackState::Sound: return "formatted, every slot sound";
        case TrackState::NoSectors: return "formatted without sectors";
        case TrackState::FlaggedBad: return "IDs flagged bad cover every damaged slot";
        case TrackState::Intermittent: return "a slot damaged by an intermittent spot whose ID is not flagged bad";
        case TrackState::Damaged: return "a slot damaged by a permanent spot whose ID is not flagged bad";
    }
    return "";
}

}  // namespace quarnex::tools
