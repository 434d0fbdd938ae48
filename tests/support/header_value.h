// The value of a header among those a test got back, or "<none>", matched by
// the name exactly as sent.
#pragma once

#include <string>
#include <string_view>

#include "lib/serve/scheme_types.h"

namespace testsupport {

inline std::string header(const brindal::HeaderList& headers, std::string_view name) {
    for (auto& [k, v] : headers)
        if (k == name) return v;
    return "<none>";
}

inline std::string header(const brindal::SchemeResponse& r, std::string_view name) { return header(r.headers, name); }

}  // namespace testsupport
