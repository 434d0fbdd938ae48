// The PDF view's annotation text, kept byte for byte in the open
// publication's ".annots.json" sidecar. "[]" (blanks around it ignored)
// deletes the sidecar; a save replaces it in one rename so a reader never
// sees half a text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/app/app_state.h"

namespace brindal {

inline constexpr uint64_t kMaxAnnotationBytes = 20'971'520;

// The stored text, or nothing when none is stored.
pubcore::Result<std::optional<std::string>> annots_load(CurrentBook& current);

pubcore::Status annots_save(const std::string& json, CurrentBook& current);

}  // namespace brindal
