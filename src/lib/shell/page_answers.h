// The fast way of raw answers to the page: through shared memory and the
// program's web process extension (page_extension/), instead of the page
// fetching them from app://localhost/.answers/<ticket>, whose body WebKitGTK
// passes to the web process in 8 KiB pieces. The ticket stays good for that
// fetch until the extension reports the bytes taken, so a missing or failing
// extension costs nothing but the way round.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace brindal {

// Points the web context at the extension: <program folder>/web-extensions in
// the build tree, <program folder>/../lib/brindalvoke/web-extensions once
// installed; without it the page fetches every answer.
void use_page_extension(WebKitWebContext* context);

// Sends the bytes of the ticket's answer to the main view's page; true when
// they are on their way (the page then asks its extension for them first).
// Main thread only.
bool offer_answer_to_page(const std::string& ticket, std::string_view bytes);

}  // namespace brindal
