/*
 * Keeps each library publication's cover and meta sidecars in step with its file. open_cached
 * touches the file, parses it, and then hands it to write_meta, which stores the cover and a small
 * JSON summary stamped with the file's stat identity. meta_is_stale later compares that stamp with
 * a fresh stat. read_meta caps its read, so a huge sidecar counts as missing. current_book_path
 * and open_book_path read the current book's path under its mutex.
 */
#include "lib/library/library_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/library/file_ops.h"
#include "lib/library/library_paths.h"
#include "lib/app/log.h"
#include "pubcore/epub.h"

namespace brindal {

namespace {

// Our own sidecars are a few hundred bytes; anything far larger is foreign.
constexpr uint64_t kMaxMetaBytes = 1u << 20;

// Returns the value only when it is a string, so a title given as a number or an object falls back
// instead of reaching the listing.
nlohmann::json text_or(const nlohmann::json& meta, const char* key, nlohmann::json fallback) {
    if (meta.is_object()) {
        auto it = meta.find(key);
        if (it != meta.end() && it->is_string()) return *it;
    }
    return fallback;
}

}  // namespace

std::optional<nlohmann::json> read_meta(const std::string& meta_path) {
    // A file over 1 MiB yields no bytes and so counts as no meta at all, just like a missing file.
    auto read = read_whole_file(meta_path, kMaxMetaBytes);
    if (!read.bytes) return std::nullopt;
    // Parsing without exceptions turns malformed JSON into a discarded value instead of throwing.
    auto value = nlohmann::json::parse(*read.bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string file_stamp(const struct stat& st) {
    // Example: size 1024, inode 77 and a change time of 12 s and 5 ns give "1024:77:12.5"; the
    // nanoseconds are not zero-padded.
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) +
           "." + std::to_string(st.st_ctim.tv_nsec);
}

bool meta_is_stale(const nlohmann::json& meta, const struct stat& st) {
    if (!meta.is_object()) return false;
    auto it = meta.find("stamp");
    return it != meta.end() && it->is_string() && it->get<std::string>() != file_stamp(st);
}

void write_meta(const pubcore::Book& book, const std::string& path) {
    auto sidecars = sidecar_paths(path);
    const std::string& meta_path = sidecars[0];
    const std::string& cover_path = sidecars[1];

    bool cover_written = false;
    bool cover_write_failed = false;
    if (auto link = pubcore::epub::cover_link(book.manifest)) {
        auto bytes = pubcore::read_resource(book, link->href);
        if (!bytes) {
            log_warn(kLibraryLogTarget, "표지 읽기 실패(" + link->href + "): " + bytes.error());
        } else if (!bytes->empty()) {
            auto written = write_via_rename(cover_path, unique_temp_name(cover_path), *bytes, false);
            if (!written) log_warn(kLibraryLogTarget, "표지 저장 실패 " + cover_path + ": " + written.error());
            cover_written = bool(written);
            cover_write_failed = !written;
        }
    }
    // A cover left by an earlier refresh goes when the book has none now; a
    // new one that could not be written (a full disk) leaves the old in place.
    if (!cover_written && !cover_write_failed) ::unlink(cover_path.c_str());

    const nlohmann::json empty_meta = nlohmann::json::object();
    // A manifest that is not an object, or that has no "metadata", uses an empty object, so each
    // text_or below returns its fallback: author null, identifier and title empty.
    const auto& metadata = book.manifest.is_object() && book.manifest.contains("metadata")
                               ? book.manifest["metadata"]
                               : empty_meta;
    nlohmann::json meta = {
        {"author", text_or(metadata, "author", nullptr)},
        {"cover", cover_written},
        {"identifier", text_or(metadata, "identifier", "")},
        {"title", text_or(metadata, "title", "")},
    };
    struct stat st {};
    // When stat fails the meta is written without a stamp, and meta_is_stale never counts such a
    // sidecar as stale.
    if (::stat(path.c_str(), &st) == 0) meta["stamp"] = file_stamp(st);
    // -1 gives compact output, and the replace handler writes invalid UTF-8 in a title as
    // replacement characters instead of throwing.
    auto text = meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto written = write_via_rename(meta_path, unique_temp_name(meta_path), text, false);
    if (!written) log_warn(kLibraryLogTarget, "서재 메타 저장 실패 " + meta_path + ": " + written.error());
}

pubcore::Result<pubcore::Book> open_cached(const std::string& path) {
    // Opening marks the time of reading; the file's bytes stay untouched.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        (void)::futimens(fd, times);
        ::close(fd);
    }
    if (!is_valid_utf8(path)) return pubcore::fail("bad cache path");
    auto book = pubcore::open_any(path);
    if (!book) return book;
    // Sidecars are refreshed only after a successful parse; a file that fails to parse keeps
    // whatever sidecars it had.
    write_meta(*book, path);
    return book;
}

std::optional<std::string> open_book_path(CurrentBook& current) {
    std::lock_guard lock(current.mutex);
    if (!current.book) return std::nullopt;
    return current.book->source.path;
}

pubcore::Result<std::string> current_book_path(CurrentBook& current) {
    if (auto path = open_book_path(current)) return *path;
    return pubcore::fail("열린 책이 없습니다.");
}

}  // namespace brindal
