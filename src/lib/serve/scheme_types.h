// A custom-scheme request and answer as plain records, so the handlers are
// plain functions and the GTK layer only adapts them to WebKit. An answer's
// body is bytes in hand, or read from an inflation as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/serve/entry_inflation.h"
#include "pubcore/result.h"

namespace brindal {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method = "GET";
    std::string uri;      // the full URI, e.g. "epub://localhost/<token>/manifest.json"
    HeaderList headers;   // names as sent; look-ups are case-insensitive
};

// A body read from an inflation as it goes: `length` bytes from `first`.
struct StreamedBody {
    std::shared_ptr<EntryInflation> source;
    uint64_t first = 0;
    uint64_t length = 0;
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;   // in the order they are sent; includes Content-Type
    pubcore::Bytes body;  // unless `streamed` gives it
    std::optional<StreamedBody> streamed;
};

}  // namespace brindal
