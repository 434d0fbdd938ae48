#include "lib/epub_server.h"

namespace brindal {

// Answers nothing until the publication server is built.
SchemeResponse handle_epub_request(const SchemeRequest&, CurrentBook&) {
    return SchemeResponse{404, {{"Content-Type", "text/plain"}}, "not found"};
}

}  // namespace brindal
