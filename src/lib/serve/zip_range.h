// A Range of a resource inside a ZIP container, answered without reading the
// whole entry for every request: a stored entry (an LPF track, most audio in
// a ZIP) by reading only the requested bytes from the archive, a compressed
// one from the last inflated entry, inflating and keeping it on a miss. The
// answer is the one the whole read and range_response would give.
#pragma once

#include <optional>
#include <string_view>

#include "lib/serve/last_inflated_entry.h"
#include "lib/serve/scheme_types.h"
#include "pubcore/book.h"

namespace brindal {

// The 206 answer, or the error text the whole read gives for this resource
// (read_resource's text, unchanged). Nothing when the whole read must answer:
// the resource is in memory or coded, or the Range names the whole body.
std::optional<pubcore::Result<SchemeResponse>> zip_range_response(const pubcore::Book& book, std::string_view href,
                                                                  std::string_view mime, std::string_view range,
                                                                  LastInflatedEntry& kept);

}  // namespace brindal
