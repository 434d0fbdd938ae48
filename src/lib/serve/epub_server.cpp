#include "lib/serve/epub_server.h"

#include <optional>

#include "lib/serve/book_key.h"
#include "lib/serve/epub_responses.h"
#include "lib/library/book_file.h"
#include "lib/library/fault_text.h"
#include "lib/library/image_mime.h"
#include "lib/library/library_paths.h"
#include "lib/app/log.h"
#include "lib/serve/origin_rules.h"
#include "lib/serve/range.h"
#include "lib/app/serve_token.h"
#include "lib/serve/zip_range.h"
#include "pubcore/mime.h"
#include "pubcore/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindal {

namespace {

constexpr std::string_view kCoverPrefix = "~cover/";
// A stored cover larger than this is not a cover; refusing it keeps one
// hostile sidecar from making the main thread read gigabytes.
constexpr uint64_t kMaxCoverBytes = 64ull << 20;

// Reads a regular file whole, or nothing.
std::optional<pubcore::Bytes> read_small_file(const std::string& path, uint64_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<pubcore::Bytes> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= cap) {
        pubcore::Bytes bytes;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() <= cap) bytes.append(buf, n);
        if (n == 0) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

SchemeResponse cover_answer(std::string_view encoded, const std::optional<std::string>& origin) {
    std::string name = pubcore::utf8_lossy(pubcore::percent_decode(encoded));
    if (!is_plain_name(name)) return route_answer(400, "text/plain", "bad name", origin);
    auto dir = books_dir();
    if (!dir) return route_answer(404, "text/plain", "no cover", origin);
    auto bytes = read_small_file(*dir + "/" + name + ".cover", kMaxCoverBytes);
    if (!bytes) return route_answer(404, "text/plain", "no cover", origin);
    std::string mime(image_mime(*bytes));
    return route_answer(200, mime, std::move(*bytes), origin);
}

std::string mime_of_subpath(std::string_view sub) {
    return std::string(pubcore::mime_for(pubcore::zip_entry_path(sub)));
}

// "x-read-fault" tells the page whether trying again can help: "system"
// for a failing system call, which may pass, "publication" for a fault of
// the book's own bytes, which stays (lib/library/fault_text.h).
SchemeResponse read_failure(const std::string& sub, const std::string& error,
                            const std::optional<std::string>& origin) {
    log_warn(kServeLogTarget, "[epub protocol] " + sub + " 실패: " + error);
    auto r = route_answer(404, "text/plain", error, origin);
    r.headers.emplace_back("x-read-fault", is_system_fault(error) ? "system" : "publication");
    return r;
}

SchemeResponse book_answer(const pubcore::Book& book, const std::string& sub,
                           const std::optional<std::string>& origin,
                           const std::optional<std::string>& range, LastInflatedEntry& kept) {
    if (sub == "positions.json")
        return route_answer(200, "application/vnd.readium.position-list+json",
                            book.positions.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                            origin);
    if (sub == "manifest.json") {
        auto r = route_answer(200, "application/webpub+json",
                              book.manifest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                              origin);
        r.headers.emplace_back("x-book-key", book_key(book));
        r.headers.emplace_back("x-content-key", content_key(book));
        return r;
    }
    if (range && book.source.kind == pubcore::Source::Kind::File && book.coded_entries.empty()) {
        if (auto direct = file_range_response(book.source.path, mime_of_subpath(sub), *range))
            return with_acao(std::move(*direct), origin);
    }
    if (range && book.source.kind == pubcore::Source::Kind::Zip) {
        if (auto ranged = zip_range_response(book, sub, mime_of_subpath(sub), *range, kept)) {
            if (!*ranged) return read_failure(sub, ranged->error(), origin);
            return with_acao(std::move(**ranged), origin);
        }
    }
    auto bytes = pubcore::read_resource(book, sub);
    if (!bytes) return read_failure(sub, bytes.error(), origin);
    if (range) return with_acao(range_response(mime_of_subpath(sub), std::move(*bytes), *range), origin);
    return with_acao(range_response(mime_of_subpath(sub), std::move(*bytes), std::nullopt), origin);
}

}  // namespace

std::string uri_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
    if (scheme_end != std::string_view::npos) {
        auto slash = rest.find_first_of("/?#");
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string("/") : std::string(rest);
}

SchemeResponse handle_epub_request(const SchemeRequest& request, CurrentBook& current, LastInflatedEntry& kept) {
    // 1. Origin: only a visible-ASCII value counts.
    std::optional<std::string> origin;
    if (const std::string* o = find_header(request.headers, "origin"); o && is_visible_ascii(*o)) {
        if (!viewer_origin(*o)) {
            log_warn(kServeLogTarget, "[epub protocol] 허용되지 않은 오리진의 요청 거부: " + *o);
            return SchemeResponse{403, {}, {}};
        }
        origin = *o;
    }

    // 2. Token.
    std::string path = uri_path(request.uri);
    std::string_view rest = path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string& token = serve_token();
    if (rest.size() <= token.size() || !rest.starts_with(token) || rest[token.size()] != '/')
        return SchemeResponse{404, {}, {}};
    std::string sub(rest.substr(token.size() + 1));

    // 3. Preflight.
    if (request.method == "OPTIONS") return preflight_answer(origin);

    // 4. Trace.
    log_record(LogLevel::Debug, kServeLogTarget, "[epub protocol] " + sub);

    // 5. Covers of library files need no open publication.
    if (sub.starts_with(kCoverPrefix))
        return with_publication_policy(cover_answer(std::string_view(sub).substr(kCoverPrefix.size()), origin));

    std::optional<std::string> range;
    if (const std::string* r = find_header(request.headers, "range"); r && is_visible_ascii(*r)) range = *r;

    // 6-10. Everything else is answered under the CurrentBook lock.
    std::lock_guard lock(current.mutex);
    if (!current.book) return with_publication_policy(route_answer(404, "text/plain", "no book open", origin));
    // The manifest and positions are held in memory; everything else is read
    // from the file, which must still be the one the book was opened from.
    if (sub != "manifest.json" && sub != "positions.json" &&
        !still_the_opened_file(current.file, current.book->source.path)) {
        log_warn(kServeLogTarget, "[epub protocol] " + sub + " 실패: 책 파일이 없어졌거나 바뀌었다: " +
                                      current.book->source.path);
        return with_publication_policy(route_answer(410, "text/plain", kBookFileGone, origin));
    }
    try {
        return with_publication_policy(book_answer(*current.book, sub, origin, range, kept));
    } catch (const std::exception& e) {
        // A reader fault must not leave the web view without an answer.
        log_warn(kServeLogTarget, "[epub protocol] " + sub + " 실패: " + e.what());
        return with_publication_policy(route_answer(500, "text/plain", e.what(), origin));
    }
}

}  // namespace brindal
