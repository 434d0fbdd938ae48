// Container paths: the "/"-separated names of entries inside a publication.
#pragma once

#include <string>
#include <string_view>

namespace pubcore {

// An href as requested: cut before the first "?" or "#", percent-decoded,
// invalid UTF-8 replaced by U+FFFD. Nothing else is normalised.
std::string zip_entry_path(std::string_view href);

// Joins an href from a package document to its folder, resolving "." and
// ".." without ever climbing above the container root.
std::string join_normalize(std::string_view base_dir, std::string_view href);

// The folder part of a container path ("" when it has none).
std::string dir_of(std::string_view path);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Percent-decodes "%XX" sequences (other "%" and "+" stay as they are).
std::string percent_decode(std::string_view text);

}  // namespace pubcore
