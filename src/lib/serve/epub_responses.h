// The fixed answer shapes of the "epub" scheme: route answers (covers,
// manifest, positions, short error texts), the preflight answer, and the
// origin header added to resource answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/serve/scheme_types.h"

namespace brindal {

// status, "Access-Control-Expose-Headers" "*", "Content-Type",
// "Access-Control-Allow-Origin" (when an admitted origin is given), body.
SchemeResponse route_answer(int status, std::string_view content_type, pubcore::Bytes body,
                            const std::optional<std::string>& origin);

// 204 with the allow-origin/methods/headers/max-age set and nothing else.
SchemeResponse preflight_answer(const std::optional<std::string>& origin);

// Drops any "access-control-allow-origin" header (any letter case) and, when
// the origin is given and is a valid header value, sets it anew.
SchemeResponse with_acao(SchemeResponse response, const std::optional<std::string>& origin);

// What a publication's documents may do when a frame shows one straight
// from the scheme (a chapter's own <iframe>, an SVG file): run no script,
// embed no plug-in, send no form, and (sandboxed, though keeping their own
// origin so that their images and styles still load) send no other frame and
// not the page itself away. Scripts run in no frame of the reader; one that
// spins would stall the whole window. A link with a target in such a frame
// would otherwise replace the chapter around it, or the whole page, with
// whatever it names.
inline constexpr std::string_view kPublicationPolicy =
    "script-src 'none'; object-src 'none'; form-action 'none'; sandbox allow-same-origin";

// The response with "Content-Security-Policy" set to kPublicationPolicy.
SchemeResponse with_publication_policy(SchemeResponse response);

// First header of that name, compared case-insensitively.
const std::string* find_header(const HeaderList& headers, std::string_view name);

}  // namespace brindal
