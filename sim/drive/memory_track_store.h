// Tracks kept in memory only (a drive without an image file). The records
// lie in an anonymous mapping, so a large drive costs memory only for the
// tracks it has formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/drive/track_store.h"

namespace quarnex::sim {

class MemoryTrackStore final : public TrackStore {
public:
    MemoryTrackStore(std::size_t tracks, std::size_t max_ids);
    ~MemoryTrackStore() override;
    MemoryTrackStore(const MemoryTrackStore&) = delete;
    MemoryTrackStore& operator=(const MemoryTrackStore&) = delete;

    std::size_t track_count() const override { return tracks_; }
    std::size_t max_ids() const override { return max_ids_; }
    const std::uint8_t* record(std::size_t track) override { return records_ + track * record_size_; }
    bool writable() const override { return true; }
    std::uint8_t* scratch() override { return scratch_.data(); }
    bool commit(std::size_t track) override;
    const std::string& problem() const override { return problem_; }

private:
    std::size_t tracks_;
    std::size_t max_ids_;
    std::size_t record_size_;
    std::size_t mapped_bytes_;
    std::uint8_t* records_ = nullptr;
    std::vector<std::uint8_t> scratch_;
    std::string problem_;
};

}  // namespace quarnex::sim
