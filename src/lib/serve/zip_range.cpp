/*
 * Answers a Range on a ZIP entry with the same 206 that range_response would build from the whole
 * body. It answers nothing, so the caller falls back to the whole read, in three cases: the source
 * is not ZIP, the resource is in memory or coded, or requested_span would give 200. Failures to
 * open or read come back as error results.
 */
#include "lib/serve/zip_range.h"

#include "lib/serve/range.h"
#include "pubcore/paths.h"

namespace brindal {

std::optional<pubcore::Result<SchemeResponse>> zip_range_response(const pubcore::Book& book, std::string_view href,
                                                                  std::string_view mime, std::string_view range,
                                                                  LastInflatedEntry& kept) {
    using Answer = pubcore::Result<SchemeResponse>;
    if (book.source.kind != pubcore::Source::Kind::Zip) return std::nullopt;
    // The href is turned into the entry's path inside the archive, which is the key for both the
    // resource maps and find.
    const std::string path = pubcore::zip_entry_path(href);
    if (book.memory_resources.count(path) || book.coded_entries.count(path)) return std::nullopt;

    auto archive = pubcore::ZipArchive::open(book.source.path);
    if (!archive) return Answer(pubcore::fail(archive.error()));
    const pubcore::ZipEntry* entry = archive->find(path);
    // An absent or encrypted entry: read_entry's own text, given before it
    // reads anything.
    if (!entry || entry->encrypted()) return Answer(pubcore::read_entry(*archive, path).take_error());

    const uint64_t total = entry->uncompressed_size;
    // The same span rule as range_response, so both paths decide between 200 and 206 alike.
    auto span = requested_span(total, range);
    if (!span) return std::nullopt;

    // A stored entry reads only the span's bytes from the archive; a compressed one must be
    // inflated whole, or taken from kept when it was the last one inflated.
    if (entry->method == 0) {
        auto part = archive->read_stored_range(*entry, span->first, span->length());
        if (!part) return Answer(std::move(part).take_error());
        return Answer(partial_response(mime, *span, total, std::move(*part)));
    }

    auto bytes = inflated_entry(kept, *archive, *entry, book.source.path, path);
    if (!bytes) return Answer(pubcore::fail(bytes.error()));
    return Answer(partial_response(mime, *span, total, (*bytes)->substr(span->first, span->length())));
}

}  // namespace brindal
