/*
 * Builds a TrackBody whose read callback serves any span of an audio track. A non-ZIP source, an
 * in-memory resource or a coded resource is read whole into a shared buffer. A stored ZIP entry is
 * read span by span straight from an archive that the callback keeps open. A compressed entry's
 * inflated bytes come through the kept cache.
 */
#include "lib/serve/track_body.h"

#include <memory>

#include "pubcore/zip.h"

namespace brindal {

namespace {

TrackBody whole_body(std::shared_ptr<const pubcore::Bytes> bytes) {
    TrackBody body;
    body.size = bytes->size();
    // The lambda copies the shared_ptr, so the bytes live as long as the callback does. substr
    // relies on the span lying inside the track.
    body.read = [bytes](uint64_t offset, uint64_t length) -> pubcore::Result<pubcore::Bytes> {
        return bytes->substr(offset, length);
    };
    return body;
}

pubcore::Result<TrackBody> whole_read(const pubcore::Book& book, const std::string& path) {
    auto bytes = pubcore::read_resource(book, path);
    if (!bytes) return pubcore::fail(bytes.error());
    return whole_body(std::make_shared<const pubcore::Bytes>(std::move(*bytes)));
}

}  // namespace

pubcore::Result<TrackBody> open_track(const pubcore::Book& book, const std::string& container_path,
                                      LastInflatedEntry& kept) {
    if (book.source.kind != pubcore::Source::Kind::Zip || book.memory_resources.count(container_path) ||
        book.coded_entries.count(container_path))
        return whole_read(book, container_path);

    auto opened = pubcore::ZipArchive::open(book.source.path);
    if (!opened) return pubcore::fail(opened.error());
    auto archive = std::make_shared<const pubcore::ZipArchive>(std::move(*opened));
    const pubcore::ZipEntry* found = archive->find(container_path);
    // An absent or encrypted entry fails with the error text that read_entry gives for that path.
    if (!found || found->encrypted()) return pubcore::fail(pubcore::read_entry(*archive, container_path).error());

    // Method 0 means a stored entry: its bytes sit uncompressed in the archive, so each span is
    // read directly. The lambda holds the archive pointer and a copy of the entry, keeping both
    // alive.
    if (found->method == 0) {
        TrackBody body;
        body.size = found->uncompressed_size;
        body.read = [archive, entry = *found](uint64_t offset, uint64_t length) {
            return archive->read_stored_range(entry, offset, length);
        };
        return body;
    }

    auto bytes = inflated_entry(kept, *archive, *found, book.source.path, container_path);
    if (!bytes) return pubcore::fail(bytes.error());
    return whole_body(std::move(*bytes));
}

}  // namespace brindal
