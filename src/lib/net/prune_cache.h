// Keeps the library folder within its size budget: the newest files stay
// while their sizes add up to at most the budget; older ones are deleted
// with their sidecars. The file being opened always stays. Only directory
// entries and metadata are read.
#pragma once

#include <cstdint>
#include <string>

namespace brindal {

inline constexpr std::uint64_t kLibrarySizeBudget = 2'147'483'648ull;  // 2 GiB

void prune_cache(const std::string& folder, const std::string& keep, std::uint64_t budget = kLibrarySizeBudget);

}  // namespace brindal
