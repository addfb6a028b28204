/*
 * Keeps track records in one anonymous mapping, beside a separate scratch record that commit
 * stamps and copies whole over the track's place.
 */
#include "sim/drive/memory_track_store.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "sim/drive/track_record.h"

namespace quarnex::sim {

MemoryTrackStore::MemoryTrackStore(std::size_t tracks, std::size_t max_ids)
    : tracks_(tracks),
      max_ids_(max_ids),
      record_size_(record_size_for(max_ids)),
      mapped_bytes_(tracks * record_size_for(max_ids)),
      scratch_(record_size_for(max_ids), 0) {
    // Zero pages until written: an unformatted track costs nothing.
    void* mapped = ::mmap(nullptr, mapped_bytes_ == 0 ? 1 : mapped_bytes_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    records_ = static_cast<std::uint8_t*>(mapped);
}

// Must give the same length as the constructor: mmap refuses zero bytes, so an empty store maps
// one.
MemoryTrackStore::~MemoryTrackStore() { ::munmap(records_, mapped_bytes_ == 0 ? 1 : mapped_bytes_); }

bool MemoryTrackStore::commit(std::size_t track) {
    std::uint8_t* place = records_ + track * record_size_;
    put32(scratch_.data() + kRecordTrackAt, static_cast<std::uint32_t>(track));
    // The sequence goes on from the record being replaced: an untouched zero page gives 1 at the
    // first commit, then 2.
    put64(scratch_.data() + kRecordSequenceAt, get64(place + kRecordSequenceAt) + 1);
    std::memcpy(place, scratch_.data(), record_size_);
    return true;
}

}  // namespace quarnex::sim
