// One text for a failure and its causes, joined by ": ", as the back end's
// network commands answer it.
#pragma once

#include <string>

#include "lib/net/http_client.h"

namespace brindal {

std::string error_chain(const http::HttpFailure& failure);

}  // namespace brindal
