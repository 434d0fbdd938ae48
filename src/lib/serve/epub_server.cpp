#include "lib/serve/epub_server.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "lib/serve/book_key.h"
#include "lib/serve/entry_bounds.h"
#include "lib/serve/epub_responses.h"
#include "lib/library/book_file.h"
#include "lib/library/fault_text.h"
#include "lib/library/image_mime.h"
#include "lib/library/library_paths.h"
#include "lib/app/log.h"
#include "lib/serve/markup_guard.h"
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

using Respond = std::function<void(SchemeResponse)>;

// A compressed entry up to this size is answered whole once it has
// inflated; a larger one while it inflates, unless it is a document that
// must be read whole before it is handed on (markup_guard.h).
constexpr uint64_t kWholeAnswerBytes = 4ull << 20;
// How much of a large entry tells whether it is such a document.
constexpr uint64_t kMarkupPeekBytes = 4096;

SchemeResponse whole_answer(const std::string& sub, const std::string& mime, pubcore::Bytes bytes,
                            const std::optional<std::string>& origin) {
    return with_acao(range_response(mime, guarded_document(std::move(bytes), mime, sub), std::nullopt), origin);
}

// Answers a compressed entry from its (shared) inflation, which this thread
// runs when no other request is running it already.
void answer_inflated(const ResourceRead& read, const std::string& mime, const pubcore::ZipArchive& archive,
                     const pubcore::ZipEntry& entry, const std::string& path, LastInflatedEntry& kept,
                     const Respond& respond) {
    JoinedInflation joined = join_inflation(kept, archive, entry, read.book.source.path, path);
    std::shared_ptr<EntryInflation> inflation = joined.inflation;
    const std::string sub = read.sub;
    const std::optional<std::string> origin = read.origin;
    auto answer_whole = [inflation, respond, mime, sub, origin] {
        if (auto bytes = inflation->whole()) return respond(whole_answer(sub, mime, *bytes, origin));
        const std::string error = inflation->state().error;
        respond(read_failure(sub, error.empty() ? "entry '" + sub + "' did not inflate whole" : error, origin));
    };
    if (entry.uncompressed_size <= kWholeAnswerBytes) {
        inflation->when_ended(answer_whole);
    } else {
        inflation->when(kMarkupPeekBytes, [inflation, respond, answer_whole, mime, sub, origin] {
            const auto state = inflation->state();
            if (!state.error.empty()) return respond(read_failure(sub, state.error, origin));
            std::string head(kMarkupPeekBytes, '\0');
            head.resize(inflation->copy(0, head.data(), head.size()));
            if (may_open_markup(head)) return inflation->when_ended(answer_whole);
            SchemeResponse r = full_response(mime, inflation->size());
            r.streamed = StreamedBody{inflation, 0, inflation->size()};
            respond(with_acao(std::move(r), origin));
        });
    }
    if (joined.run_here) run_joined(kept, joined, archive, entry);
}

void answer_read(const ResourceRead& read, LastInflatedEntry& kept, const Respond& respond) {
    const pubcore::Book& book = read.book;
    const std::string& sub = read.sub;
    const std::optional<std::string>& origin = read.origin;
    const std::string mime = mime_of_subpath(sub);
    if (read.range && book.source.kind == pubcore::Source::Kind::File && book.coded_entries.empty()) {
        if (auto direct = file_range_response(book.source.path, mime, *read.range))
            return respond(with_acao(std::move(*direct), origin));
    }
    const std::string path = pubcore::zip_entry_path(sub);
    if (book.source.kind == pubcore::Source::Kind::Zip && !book.memory_resources.count(path) &&
        !book.coded_entries.count(path)) {
        auto archive = pubcore::ZipArchive::open(book.source.path);
        if (!archive) return respond(read_failure(sub, archive.error(), origin));
        const pubcore::ZipEntry* entry = archive->find(path);
        // An absent or encrypted entry: read_entry's own text.
        if (!entry || entry->encrypted())
            return respond(read_failure(sub, pubcore::read_entry(*archive, path).error(), origin));
        // A chapter is never shown past its beginning (markup_guard.h): a
        // large one is read only that far, however large it would inflate.
        if (is_chapter_type(mime) && entry->uncompressed_size > kChapterReadBytes && !entry->is_symlink()) {
            // White space before the document does not count, up to a point.
            pubcore::Bytes head;
            size_t content = std::string::npos;
            auto read_head = archive->read_pieces(*entry, [&](std::string_view piece) {
                head.append(piece);
                if (content == std::string::npos) content = head.find_first_not_of(" \t\r\n", head.size() - piece.size());
                const size_t read = content == std::string::npos ? 0 : head.size() - content;
                return read < kChapterReadBytes && head.size() < 16 * kChapterReadBytes;
            });
            if (!read_head && read_head.error() != pubcore::kReadStoppedText)
                return respond(read_failure(sub, read_head.error(), origin));
            return respond(whole_answer(sub, mime, std::move(head), origin));
        }
        if (auto refused = disproportionate_entry(*entry, mime)) return respond(read_failure(sub, *refused, origin));
        // A symbolic link stored in the book holds the name of its target,
        // not a chapter: nothing of it could be shown.
        if (entry->is_symlink() && is_chapter_type(mime)) {
            log_warn(kServeLogTarget, "[epub protocol] " + sub + ": 심볼릭 링크 항목");
            return respond(with_acao(range_response(mime, stand_in_document(mime, kNothingToShowText), std::nullopt), origin));
        }
        if (read.range) {
            if (auto ranged = zip_range_response(book, sub, mime, *read.range, kept)) {
                if (!*ranged) return respond(read_failure(sub, ranged->error(), origin));
                return respond(with_acao(std::move(**ranged), origin));
            }
        }
        if (entry->method != 0) return answer_inflated(read, mime, *archive, *entry, path, kept, respond);
        auto bytes = pubcore::read_entry(*archive, path);
        if (!bytes) return respond(read_failure(sub, bytes.error(), origin));
        return respond(whole_answer(sub, mime, std::move(*bytes), origin));
    }
    auto bytes = pubcore::read_resource(book, sub);
    if (!bytes) return respond(read_failure(sub, bytes.error(), origin));
    return respond(with_acao(range_response(mime, guarded_document(std::move(*bytes), mime, sub), read.range), origin));
}

// What a resource read needs of the open book: its source and what the book
// holds for this one path.
pubcore::Book slim_book(const pubcore::Book& book, const std::string& sub) {
    pubcore::Book slim;
    slim.source = book.source;
    const std::string path = pubcore::zip_entry_path(sub);
    if (auto m = book.memory_resources.find(path); m != book.memory_resources.end())
        slim.memory_resources.emplace(*m);
    if (book.source.kind == pubcore::Source::Kind::File) {
        slim.coded_entries = book.coded_entries;
    } else if (auto c = book.coded_entries.find(path); c != book.coded_entries.end()) {
        slim.coded_entries.emplace(*c);
    }
    return slim;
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

EpubRoute route_epub_request(const SchemeRequest& request, CurrentBook& current) {
    // 1. Origin: only a visible-ASCII value counts.
    std::optional<std::string> origin;
    if (const std::string* o = find_header(request.headers, "origin"); o && is_visible_ascii(*o)) {
        if (!viewer_origin(*o)) {
            log_warn(kServeLogTarget, "[epub protocol] 허용되지 않은 오리진의 요청 거부: " + *o);
            return SchemeResponse{403, {}, {}, {}};
        }
        origin = *o;
    }

    // 2. Token.
    std::string path = uri_path(request.uri);
    std::string_view rest = path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string& token = serve_token();
    if (rest.size() <= token.size() || !rest.starts_with(token) || rest[token.size()] != '/')
        return SchemeResponse{404, {}, {}, {}};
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

    // 6-8. Decided under the CurrentBook lock; a resource is read after it.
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
    const pubcore::Book& book = *current.book;
    try {
        if (sub == "positions.json")
            return with_publication_policy(
                route_answer(200, "application/vnd.readium.position-list+json",
                             book.positions.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), origin));
        if (sub == "manifest.json") {
            auto r = route_answer(200, "application/webpub+json",
                                  book.manifest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                  origin);
            r.headers.emplace_back("x-book-key", book_key(book));
            r.headers.emplace_back("x-content-key", content_key(book));
            return with_publication_policy(std::move(r));
        }
        return ResourceRead{slim_book(book, sub), sub, origin, range};
    } catch (const std::exception& e) {
        // A reader fault must not leave the web view without an answer.
        log_warn(kServeLogTarget, "[epub protocol] " + sub + " 실패: " + e.what());
        return with_publication_policy(route_answer(500, "text/plain", e.what(), origin));
    }
}

void answer_resource(const ResourceRead& read, LastInflatedEntry& kept,
                     const std::function<void(SchemeResponse)>& respond) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const Respond once = [answered, respond](SchemeResponse r) {
        if (!answered->exchange(true)) respond(with_publication_policy(std::move(r)));
    };
    try {
        answer_read(read, kept, once);
    } catch (const std::exception& e) {
        log_warn(kServeLogTarget, "[epub protocol] " + read.sub + " 실패: " + e.what());
        once(route_answer(500, "text/plain", e.what(), read.origin));
    }
}

SchemeResponse handle_epub_request(const SchemeRequest& request, CurrentBook& current, LastInflatedEntry& kept) {
    EpubRoute routed = route_epub_request(request, current);
    if (auto* now = std::get_if<SchemeResponse>(&routed)) return std::move(*now);
    const ResourceRead& read = std::get<ResourceRead>(routed);
    std::promise<SchemeResponse> promised;
    std::future<SchemeResponse> answer = promised.get_future();
    answer_resource(read, kept, [&promised](SchemeResponse r) { promised.set_value(std::move(r)); });
    SchemeResponse r = answer.get();
    if (!r.streamed) return r;
    const StreamedBody body = *std::move(r.streamed);
    r.streamed.reset();
    const auto state = body.source->wait_for(body.first + body.length);
    if (!state.error.empty()) return with_publication_policy(read_failure(read.sub, state.error, read.origin));
    r.body.resize(body.length);
    r.body.resize(body.source->copy(body.first, r.body.data(), body.length));
    return r;
}

}  // namespace brindal
