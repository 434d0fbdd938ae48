// The "epub" scheme: serves the open publication, and the stored covers of
// library publications, under the base URL (serve_token.h).
//
// A request passes, in order: the origin check (403), the token check (404),
// the preflight (204), then the routes: "~cover/<name>" (no book needed),
// "positions.json", "manifest.json" (with "x-book-key" and "x-content-key")
// and every other path as a resource of the open publication, with "Range"
// honoured. Each request
// looks at CurrentBook afresh and holds its lock only while the answer is
// built. A Range inside a ZIP reads only its span of a stored entry, and
// slices the last inflated entry (`kept`) of a compressed one.
#pragma once

#include <string>
#include <string_view>

#include "lib/app/app_state.h"
#include "lib/serve/last_inflated_entry.h"
#include "lib/serve/scheme_types.h"

namespace brindal {

SchemeResponse handle_epub_request(const SchemeRequest& request, CurrentBook& current, LastInflatedEntry& kept);

// The path of a URI without scheme, authority, query or fragment ("/" when
// empty).
std::string uri_path(std::string_view uri);

}  // namespace brindal
