// Where a drive keeps its tracks: one record a track (sim/drive/track_record.h),
// in memory or in an image file. A record is looked at only when the drive
// first touches its track, so opening a store costs the same whatever its
// size; a new record is built in the store's scratch record and stored whole
// by commit, so that a track is never left half old and half new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnex::sim {

class TrackStore {
public:
    virtual ~TrackStore() = default;

    virtual std::size_t track_count() const = 0;
    // The most IDs a track holds; records are record_size_for(max_ids()) bytes.
    virtual std::size_t max_ids() const = 0;

    // The record of a track as stored, checked the first time it is asked
    // for; nullptr when it is damaged (problem() says how).
    virtual const std::uint8_t* record(std::size_t track) = 0;

    // False for a store opened only to look: scratch() and commit() refuse.
    virtual bool writable() const = 0;
    // A record-sized buffer to build a track's next record in, the same one
    // for the store's life (nullptr for a store that is not writable). It
    // keeps what was built there until the next commit.
    virtual std::uint8_t* scratch() = 0;
    // Stores the scratch record as the track's (its CRC, track number and
    // sequence number are filled in here). False when the host could not
    // store it (problem() says why): the track keeps its old record.
    virtual bool commit(std::size_t track) = 0;

    // Why the last record() or commit() failed.
    virtual const std::string& problem() const = 0;
    // True once a commit failed because the host's file could not take it
    // (no space, a file-size limit, an I/O error), as against a refusal the
    // store's own rules make (opened read-only).
    virtual bool io_failed() const { return false; }
};

}  // namespace quarnex::sim
