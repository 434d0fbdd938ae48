// Which addresses the window may visit, and which pages a deep link may show.
//
// The page's own schemes (app, epub) are always allowed, and of blob: and
// about: only what the page itself loads into frames (its own blob:
// documents, about:blank, about:srcdoc); http(s) addresses only when their
// origin is listed in PAGE_ORIGINS (read afresh on every call); everything
// else, data: included, is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindal {

// Origins of the PAGE_ORIGINS value (nullopt: unset), split at ",", " " and
// line feeds, each reduced to its ASCII origin serialisation.
std::vector<std::string> page_origins_of(const std::optional<std::string>& value);
std::vector<std::string> page_origins();

bool page_allowed(std::string_view address);
bool nav_allowed(std::string_view address);

// nav_allowed, logging a refusal as "이동 거부(허용 목록 밖): <address>".
bool check_navigation(std::string_view address);

}  // namespace brindal
