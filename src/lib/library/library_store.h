// The sidecars of library publications, and opening a library file.
//
// ".meta.json" holds {author, cover, identifier, stamp, title} (sorted keys,
// compact) and ".cover" the cover resource's bytes, so a listing need not
// parse every publication. Both are refreshed whenever a library file is
// opened and rebuilt by a listing when ".meta.json" is missing or unreadable,
// or when its stamp (the file's size, inode and change time when it was
// written) no longer fits the file: another book copied over it keeps no
// title or cover of the one before. Each is replaced by rename, so a
// concurrent reader never sees half a file.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app_state.h"
#include "pubcore/book.h"

namespace brindal {

// The whole ".meta.json" file as any JSON value; nothing when it is missing,
// unreadable or not valid JSON (trailing blanks allowed).
std::optional<nlohmann::json> read_meta(const std::string& meta_path);

// What tells one state of a file from another: size, inode and change time
// (which no copy or touch can set back).
std::string file_stamp(const struct stat& st);

// A sidecar written for another state of the file than `st` (one without a
// stamp, written before stamps were kept, is taken as it is).
bool meta_is_stale(const nlohmann::json& meta, const struct stat& st);

// Writes the cover and meta sidecars of the publication at `path`; failures
// are logged as warnings and never stop the caller.
void write_meta(const pubcore::Book& book, const std::string& path);

// Sets the file's modification time to now (without rewriting it), parses it
// and refreshes its sidecars. The caller puts the Book in CurrentBook.
pubcore::Result<pubcore::Book> open_cached(const std::string& path);

// The open publication's file path, or "열린 책이 없습니다.".
pubcore::Result<std::string> current_book_path(CurrentBook& current);

// The open publication's file path, if any.
std::optional<std::string> open_book_path(CurrentBook& current);

}  // namespace brindal
