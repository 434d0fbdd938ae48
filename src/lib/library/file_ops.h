// Small file helpers of the library store: whole-file reads with a cap,
// replace-by-rename writes, and the path tests the library commands share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pubcore/result.h"

namespace brindal {

// The file's bytes; the error text is the system's (strerror) and `missing`
// is set when nothing is there. Files over `cap` bytes are refused.
struct FileRead {
    std::optional<pubcore::Bytes> bytes;
    std::string error;
    bool missing = false;
    bool too_large = false;
};
FileRead read_whole_file(const std::string& path, uint64_t cap);

// Writes `bytes` to `temp` (created or truncated) and renames it onto
// `path`. When `durable` (user data; rebuildable caches skip it) the file is
// flushed to disk before the rename and the folder after it, so a saved text
// survives a power cut. The error text names the failing step's system
// error; on failure `path` is as it was, and neither the temporary file nor
// its descriptor stays behind.
pubcore::Status write_via_rename(const std::string& path, const std::string& temp, std::string_view bytes,
                                 bool durable);

// A temporary name beside `path` that no concurrent writer uses, ending
// ".part" so the start-up clean removes leftovers.
std::string unique_temp_name(const std::string& path);

bool is_valid_utf8(std::string_view text);

// Path equality component by component ("a//b" equals "a/b").
bool same_path(std::string_view a, std::string_view b);

// True when `inner` lies inside `folder`, both already canonical.
bool path_inside(const std::string& inner, const std::string& folder);

}  // namespace brindal
