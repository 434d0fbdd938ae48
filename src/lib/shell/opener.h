// Hands an address the page's link-click rule picked to the system's default
// handler. Only http, https, mailto and tel addresses go out.
#pragma once

#include <string>

#include "pubcore/result.h"

namespace brindal {

pubcore::Status open_url(const std::string& url);

}  // namespace brindal
