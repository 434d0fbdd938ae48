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

// Moves a sidecar the view cannot read out of the way, bytes unchanged, as
// "<file>.annots.unreadable.json" ("-2", "-3", ... before ".json" when that
// name is taken), so that new work starts a fresh sidecar and the old text
// is never overwritten. Answers the new file name, or nothing when there is
// no sidecar.
pubcore::Result<std::optional<std::string>> annots_set_aside(CurrentBook& current);

}  // namespace brindal
