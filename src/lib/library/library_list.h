// Listing the library folder: one LibraryEntry per publication file, built
// from its ".meta.json" sidecar, parsing the publication only when that
// sidecar is missing or unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/command_api.h"

namespace brindal {

struct LibraryEntry {
    std::string file;
    std::string kind = "plain";
    std::string title;
    std::optional<std::string> author;
    std::string identifier;
    std::optional<std::string> cover;  // URL under the base URL
    uint64_t size = 0;
    uint64_t opened_at = 0;            // modification time, seconds
    bool readable = false;
    bool current = false;
};

// Every key present, in the order the page reads them.
Json to_json(const LibraryEntry& entry);

// Entries in the folder's enumeration order; an unreadable folder gives none.
std::vector<LibraryEntry> list_entries(const std::string& folder, const std::optional<std::string>& open_path);

// The title a file gets when its sidecar names none: the name without every
// trailing ".epub".
std::string title_from_file_name(std::string name);

// Every byte except ASCII letters and digits as "%XX" (upper-case).
std::string encode_cover_name(std::string_view name);

}  // namespace brindal
