// The library file name of a downloaded publication: "<name>-<key16>.epub",
// where the name comes from the address's last path segment and the key is
// the expected digest (when it looks like one) or the digest of the address.
// The same address and digest always give the same name, so a stored copy
// can be found again without any network access.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindal {

// The characters of `text` that are alphabetic or numeric in the Unicode
// sense (the Alphabetic property, and the number categories), "-", "." or
// "_", at most `limit` of them.
std::string cache_name(std::string_view text, size_t limit);

// The name part of a download address ("book" when nothing is left).
std::string download_name_part(std::string_view url);

// `sha` in lower case when it has at least 16 characters, all hexadecimal;
// otherwise the lower-case SHA-256 of the address.
std::string download_key(std::string_view url, const std::optional<std::string>& sha);

// "<name part>-<first 16 of key>.epub".
std::string download_file_name(std::string_view url, const std::optional<std::string>& sha);

// The same name with the extension "part": where the bytes go while they arrive.
std::string partial_file_name(std::string_view url, const std::optional<std::string>& sha);

}  // namespace brindal
