// Short keys of the open publication that the page keys its per-file caches
// with.
#pragma once

#include <string>

#include "pubcore/book.h"

namespace brindal {

// A key that changes whenever the open publication's file changes or is
// reopened from the library: first 16 hex characters of
// SHA-256("{path}|{size}|{mtime seconds}"); size and time are read afresh
// (following links), 0 when they cannot be read.
std::string book_key(const pubcore::Book& book);

// A key that changes only when the publication's content does: first 16 hex
// characters of SHA-256 over the file's size, the manifest's identifier and,
// for a ZIP container, every entry's name, CRC-32 and size as its central
// directory lists them. Opening a library book sets its modification time
// to now, and copying or moving the file changes its path; neither moves
// this key, so what the page measured of the book stays usable.
std::string content_key(const pubcore::Book& book);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace brindal
