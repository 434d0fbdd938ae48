// A short key that changes whenever the open publication's file changes or is
// reopened from the library: the page keys its per-file caches with it.
#pragma once

#include <string>

#include "pubcore/book.h"

namespace brindal {

// First 16 hex characters of SHA-256("{path}|{size}|{mtime seconds}"); size
// and time are read afresh (following links), 0 when they cannot be read.
std::string book_key(const pubcore::Book& book);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace brindal
