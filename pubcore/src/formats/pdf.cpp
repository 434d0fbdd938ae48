// A PDF file is a publication of one resource: the whole file. The viewer
// renders it itself, so it gets no positions.
#include "pubcore/formats.h"
#include "pubcore/manifest.h"

namespace pubcore {

std::string pdf_title(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "PDF";
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

Book pdf_book(const std::string& path) {
    std::string title = pdf_title(path);
    nlohmann::json reading_order = nlohmann::json::array(
        {{{"href", "publication.pdf"}, {"title", title}, {"type", "application/pdf"}}});
    Book book;
    book.source = Source::file(path);
    book.manifest = manifest_json(title, "und", path, kPdfProfile, reading_order, nlohmann::json::array(),
                                  std::nullopt);
    book.positions = empty_positions();
    return book;
}

}  // namespace pubcore
