// How large a ZIP entry the "epub" scheme serves. Audio and video tracks
// may be as large as the ZIP reader allows (kMaxEntryBytes); anything else
// a chapter can name (an image, a style sheet, another document) is refused
// when it would inflate out of all proportion to any book: past
// kMaxServedEntryBytes, or to more than kMaxInflationRatio times its
// compressed size (past kRatioFloorBytes, below which inflating costs
// nothing worth refusing). A tiny book can otherwise name a deflated
// entry of almost a gigabyte of zeros as often as it likes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pubcore/zip.h"

namespace brindal {

inline constexpr uint64_t kMaxServedEntryBytes = 256ull << 20;
inline constexpr uint64_t kMaxInflationRatio = 1000;
inline constexpr uint64_t kRatioFloorBytes = 1ull << 20;

// Why the entry, served as `mime`, is refused; nothing when it is served.
std::optional<std::string> disproportionate_entry(const pubcore::ZipEntry& entry, std::string_view mime);

}  // namespace brindal
