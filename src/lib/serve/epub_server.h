// The "epub" scheme: serves the open publication, and the stored covers of
// library publications, under the base URL (serve_token.h).
//
// A request passes, in order: the origin check (403), the token check (404),
// the preflight (204), then the routes: "~cover/<name>" (no book needed),
// "positions.json", "manifest.json" (with "x-book-key" and "x-content-key")
// and every other path as a resource of the open publication, with "Range"
// honoured. Each request looks at CurrentBook afresh and holds its lock only
// while it decides; everything up to there is answered at once.
//
// A resource is read apart from that, off the main thread (a book can name
// an entry that takes seconds to inflate, many times over): what the read
// needs of the book is taken under the lock, the read itself needs none. A
// compressed entry is inflated once however many requests want it at once
// (last_inflated_entry.h), and a large one is answered while it inflates. A
// Range inside a ZIP reads only its span of a stored entry. No entry but an
// audio or video track is served past the bounds of entry_bounds.h, and no
// markup document whose entities would expand past the core's bounds
// (markup_guard.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/app/app_state.h"
#include "lib/serve/last_inflated_entry.h"
#include "lib/serve/scheme_types.h"

namespace brindal {

// A read of one resource of the open publication, as the request asked for
// it: the book's source with only what it holds for this path (its
// in-memory document, its coded form).
struct ResourceRead {
    pubcore::Book book;
    std::string sub;
    std::optional<std::string> origin;
    std::optional<std::string> range;
};

// The answer now, or the read still to make.
using EpubRoute = std::variant<SchemeResponse, ResourceRead>;

EpubRoute route_epub_request(const SchemeRequest& request, CurrentBook& current);

// Makes the read and hands its answer to `respond`, once: possibly before
// it returns, while this thread goes on inflating what the answer streams.
// Blocks for as long as the read takes, so never on the main thread.
void answer_resource(const ResourceRead& read, LastInflatedEntry& kept,
                     const std::function<void(SchemeResponse)>& respond);

// Both, waiting for the whole answer (a streamed body read to its end).
SchemeResponse handle_epub_request(const SchemeRequest& request, CurrentBook& current, LastInflatedEntry& kept);

// The path of a URI without scheme, authority, query or fragment ("/" when
// empty).
std::string uri_path(std::string_view uri);

}  // namespace brindal
