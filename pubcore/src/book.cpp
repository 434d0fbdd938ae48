// Reading one resource of a book: in-memory documents first, then the
// container (opened afresh for every read), then the decoder its coded
// entry names.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pubcore/book.h"
#include "pubcore/codec.h"
#include "pubcore/paths.h"
#include "pubcore/zip.h"

namespace pubcore {

namespace {

// Puts the system's message first and the errno number after it; every failure of read_whole_file
// uses this form.
std::string os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The whole plain file. Capped like a ZIP entry so that a huge file cannot
// exhaust memory.
Result<Bytes> read_whole_file(const std::string& path) {
    // A directory opens read-only without error, so it is caught after fstat below and reported as
    // EISDIR.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // When fstat fails, `st` stays zero-filled, so S_ISDIR is false and fstat's own errno is
        // reported.
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(os_error(err));
    }
    // The size fstat reports is checked against the ZIP entry cap first, so an oversized file
    // fails before any byte is read.
    if (static_cast<uint64_t>(st.st_size) > kMaxEntryBytes) {
        ::close(fd);
        return fail("file too large to read into memory: " + std::to_string(st.st_size) + " bytes");
    }
    Bytes data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    // Reads in 64 KiB pieces until end of file and retries on EINTR. The cap is checked again as
    // data grows, because the file can grow after fstat.
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(os_error(err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > kMaxEntryBytes) {
            ::close(fd);
            return fail("file too large to read into memory");
        }
    }
    ::close(fd);
    return data;
}

}  // namespace

// The href becomes the entry path first. A document held in memory under that path, such as a
// converted DTBook, answers without opening the container.
Result<Bytes> read_resource(const Book& book, std::string_view href) {
    std::string path = zip_entry_path(href);
    if (auto mem = book.memory_resources.find(path); mem != book.memory_resources.end()) return mem->second;

    // Result has no default constructor, so this starts as an error; both branches below replace
    // it before it is read.
    Result<Bytes> stored = fail("");
    if (book.source.kind == Source::Kind::Zip) {
        auto archive = ZipArchive::open(book.source.path);
        if (!archive) return fail(archive.error());
        stored = read_entry(*archive, path);
    } else {
        stored = read_whole_file(book.source.path);
    }
    if (!stored) return stored;

    // An entry listed as coded is decoded by its algorithm. Only the Base64 one is handled here;
    // any other fails with its algorithm named.
    auto coded = book.coded_entries.find(path);
    if (coded == book.coded_entries.end()) return stored;
    if (coded->second == kBase64Algorithm) return Base64Codec().decrypt(std::nullopt, *stored);
    return fail("지원하지 않는 보호 방식: " + coded->second);
}

}  // namespace pubcore
