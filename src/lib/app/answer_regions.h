// Shared memory through which raw-byte answers reach the page. A reply to a
// script message carries only JSON-like values through WebKitGTK, and a
// custom-scheme body crosses to the web process in 8 KiB pieces, one main
// loop turn each; so the bytes are copied into a region shared with the web
// process, and the page extension (lib/shell/page_extension) copies them
// from there into the page's own ArrayBuffer.
//
// Regions are made once and kept: fresh memory costs a page fault per 4 KiB
// page, which on a virtual machine outweighs the copy itself many times. A
// region is busy from fill_region until release_region (the page extension
// has taken the bytes), so answers in flight at the same time use different
// regions; release_region clears the bytes so that none stay behind. The
// web process gets a read-only descriptor of a region sealed against
// resizing, so it can neither write into it nor shrink it under this
// process's mapping. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pubcore/result.h"

namespace brindal {

struct AnswerRegion {
    int fd = -1;                // a sealed memfd, mapped here for writing
    int page_fd = -1;           // the same memory opened read-only: the one handed to the web process
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::uint64_t number = 0;   // distinct for every region the process makes
    bool busy = false;

    AnswerRegion() = default;
    AnswerRegion(const AnswerRegion&) = delete;
    AnswerRegion& operator=(const AnswerRegion&) = delete;
    ~AnswerRegion();
};

struct AnswerRegions {
    std::vector<std::unique_ptr<AnswerRegion>> slots;
    std::uint64_t made = 0;
};

struct FilledRegion {
    std::size_t slot;
    const AnswerRegion* region;
};

// Copies the bytes into a free region that holds them (made, or made anew
// larger, when none does) and marks it busy.
pubcore::Result<FilledRegion> fill_region(AnswerRegions& regions, std::string_view bytes);

// Clears the first `used` bytes of the slot's region and frees it.
void release_region(AnswerRegions& regions, std::size_t slot, std::size_t used);

// The smallest capacity a region of `size` bytes is made with: a power of
// two of at least 1 MiB, so that a slightly longer answer fits next time.
std::size_t region_capacity(std::size_t size);

}  // namespace brindal
