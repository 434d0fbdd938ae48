/*
 * Keeps a pool of shared-memory regions for answer bytes. Each region is a sealed memfd mapped
 * writable here, plus a read-only descriptor of the same memory for the web process. fill_region
 * copies the bytes into the lowest free slot big enough; failing that it replaces the first free
 * slot, or appends a new region, sized by region_capacity, and marks it busy. release_region
 * zeroes the used bytes and frees the slot. Slots hold regions by unique_ptr, so the pointer in a
 * FilledRegion stays valid when the vector grows.
 */
#include "lib/app/answer_regions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brindal {

namespace {

constexpr std::size_t kSmallestRegion = std::size_t{1} << 20;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Any failure returns early; the half-built region is then destroyed with its unique_ptr, whose
// destructor closes the descriptors already opened and skips munmap while data is still null.
pubcore::Result<std::unique_ptr<AnswerRegion>> make_region(std::size_t capacity, std::uint64_t number) {
    auto region = std::make_unique<AnswerRegion>();
    region->fd = memfd_create("brindalvoke-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (region->fd < 0) return pubcore::fail(system_error("memfd_create"));
    // The size has to be set before the seals below, because F_SEAL_GROW would refuse it
    // afterwards; F_SEAL_SEAL then stops any further seal being added.
    if (ftruncate(region->fd, static_cast<off_t>(capacity)) != 0) return pubcore::fail(system_error("ftruncate"));
    if (fcntl(region->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return pubcore::fail(system_error("sealing the answer region"));
    // A read-only descriptor of the same memory: mapping it for writing fails.
    std::string self = "/proc/self/fd/" + std::to_string(region->fd);
    // This is a fresh open of the /proc entry, not a dup, so it has its own read-only access mode.
    region->page_fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (region->page_fd < 0) return pubcore::fail(system_error("opening the answer region read-only"));
    void* data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, region->fd, 0);
    if (data == MAP_FAILED) return pubcore::fail(system_error("mmap"));
    region->data = static_cast<std::uint8_t*>(data);
    region->capacity = capacity;
    region->number = number;
    return region;
}

}  // namespace

AnswerRegion::~AnswerRegion() {
    if (data) munmap(data, capacity);
    if (page_fd >= 0) close(page_fd);
    if (fd >= 0) close(fd);
}

std::size_t region_capacity(std::size_t size) {
    // Doubles from 1 MiB until the size fits: 3,000,000 bytes goes 1,048,576, then 2,097,152, then
    // 4,194,304; 0 bytes gets 1 MiB.
    std::size_t capacity = kSmallestRegion;
    while (capacity < size) capacity <<= 1;
    return capacity;
}

pubcore::Result<FilledRegion> fill_region(AnswerRegions& regions, std::string_view bytes) {
    std::size_t slot = regions.slots.size();
    for (std::size_t i = 0; i < regions.slots.size(); ++i) {
        const auto& r = regions.slots[i];
        if (!r->busy && r->capacity >= bytes.size()) {
            slot = i;
            break;
        }
    }
    // Replacing the first free slot drops its smaller region, which its destructor unmaps and
    // closes; a new slot is appended only when every slot is busy.
    if (slot == regions.slots.size()) {
        // A free region too small for these bytes is replaced by a larger one.
        for (std::size_t i = 0; i < regions.slots.size(); ++i)
            if (!regions.slots[i]->busy) {
                slot = i;
                break;
            }
        // made is bumped even when creation fails, so region numbers stay distinct but may skip
        // values.
        auto made = make_region(region_capacity(bytes.size()), ++regions.made);
        if (!made) return pubcore::fail(made.error());
        if (slot == regions.slots.size())
            regions.slots.push_back(std::move(*made));
        else
            regions.slots[slot] = std::move(*made);
    }
    AnswerRegion& region = *regions.slots[slot];
    if (!bytes.empty()) std::memcpy(region.data, bytes.data(), bytes.size());
    region.busy = true;
    return FilledRegion{slot, &region};
}

void release_region(AnswerRegions& regions, std::size_t slot, std::size_t used) {
    if (slot >= regions.slots.size()) return;
    AnswerRegion& region = *regions.slots[slot];
    // min keeps an oversized used within the mapping; the check above ignores an out-of-range
    // slot.
    std::memset(region.data, 0, std::min(used, region.capacity));
    region.busy = false;
}

}  // namespace brindal
