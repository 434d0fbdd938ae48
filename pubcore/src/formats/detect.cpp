// Format detection: the first five bytes tell a PDF file; a ZIP container is
// told by the names of its entries, probed in a fixed order so a container
// that could pass for two formats always opens the same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "pubcore/book.h"
#include "pubcore/epub.h"
#include "pubcore/formats.h"
#include "pubcore/zip.h"

namespace pubcore {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

bool ends_with_folded(std::string_view name, std::string_view lower_suffix) {
    if (name.size() < lower_suffix.size()) return false;
    std::string_view tail = name.substr(name.size() - lower_suffix.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_suffix[i]) return false;
    }
    return true;
}

const ZipEntry* first_with_suffix(const ZipArchive& archive, std::string_view lower_suffix) {
    for (const auto& e : archive.entries())
        if (ends_with_folded(e.name, lower_suffix)) return &e;
    return nullptr;
}

// Non-blocking, so that a FIFO in place of a publication cannot hang the
// open waiting for a writer; regular files read as usual.
int open_for_probe(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

// Reads at most five bytes from the start of the file. Only regular files
// (and folders, whose read fails below) are read: a FIFO, socket or device
// is refused, as the ZIP reader refuses them.
Result<std::string> file_start(const std::string& path) {
    int fd = open_for_probe(path);
    if (fd < 0) return fail("open '" + path + "': " + errno_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail("open '" + path + "': " + errno_text(err));
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail("open '" + path + "': not a regular file");
    }
    char buf[5];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    ::close(fd);
    if (n < 0) return fail(errno_text(err));
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

Result<Book> open_any(const std::string& path) {
    auto start = file_start(path);
    if (!start) return std::move(start).take_error();
    if (*start == "%PDF-") return pdf_book(path);

    {
        int fd = open_for_probe(path);
        if (fd < 0) return fail(errno_text(errno));
        ::close(fd);
    }
    auto opened = ZipArchive::open(path);
    if (!opened) return fail("지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)");
    ZipArchive archive = std::move(opened).value();

    if (archive.find("META-INF/container.xml")) {
        // The EPUB reader starts again from the path; close ours first.
        { ZipArchive closing = std::move(archive); }
        return epub::parse(path);
    }
    if (archive.find("manifest.json")) return rwpm_package(archive, path);
    if (archive.find("publication.json")) return lpf_package(archive, path);
    if (const ZipEntry* ncc = first_with_suffix(archive, "ncc.html")) return daisy202(archive, path, ncc->name);
    if (const ZipEntry* opf = first_with_suffix(archive, ".opf")) return daisy3(archive, path, opf->name);
    return fail("zip 안에서 아는 포맷 못 찾음 (container.xml/manifest.json/publication.json/ncc.html/.opf 없음)");
}

}  // namespace pubcore
