// Format detection. (Placeholder until every reader exists: a ZIP or plain
// file becomes a Book with an empty manifest.)
#include <filesystem>

#include "pubcore/book.h"
#include "pubcore/epub.h"

namespace pubcore {

Result<Book> open_any(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("open '" + path + "': No such file or directory");
    Book b;
    b.source = Source::zip(path);
    b.manifest = nlohmann::json::object();
    b.positions = {{"positions", nlohmann::json::array()}, {"total", 0}};
    return b;
}

}  // namespace pubcore
