// The "epub" scheme: serves the open publication under the base URL.
#pragma once

#include "lib/app_state.h"
#include "lib/scheme_types.h"

namespace brindal {

SchemeResponse handle_epub_request(const SchemeRequest& request, CurrentBook& current);

}  // namespace brindal
