// Text preparation for the speech models: a language tag, chunks short enough
// for one inference, and normalised text wrapped in its tag. Pure functions;
// characters are Unicode scalar values and lengths count characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pubcore/result.h"

namespace brindal::supertonic {

// "ko" when the language text starts with "ko" (ASCII case ignored), else "en".
std::string lang_tag(std::string_view lang);

// Splits a text into chunks of at most max_chars characters, cutting after the
// last comma-like character, else the last blank, of each window.
std::vector<std::string> chunk_text(std::string_view text, size_t max_chars);

// NFKD, emoji removal, punctuation replacements, tidy spacing, final full
// stop, then "<tag>...</tag>". Fails for a tag outside the supported list.
pubcore::Result<std::string> preprocess_text(std::string_view text, std::string_view tag);

}  // namespace brindal::supertonic
