// A custom-scheme request and answer as plain records, so the handlers are
// plain functions and the GTK layer only adapts them to WebKit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pubcore/result.h"

namespace brindal {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method = "GET";
    std::string uri;      // the full URI, e.g. "epub://localhost/<token>/manifest.json"
    HeaderList headers;   // names as sent; look-ups are case-insensitive
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;   // in the order they are sent; includes Content-Type
    pubcore::Bytes body;
};

}  // namespace brindal
