// Opening an archive, its exact-name index and read_entry.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "zip/archive_impl.h"
#include "zip/central_directory.h"

namespace pubcore {

namespace {
// The system's text with its number, as I/O errors read everywhere else.
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }
}  // namespace

// Builds the whole Impl before constructing the archive, so on any failure the unique_ptr destroys
// it and the Impl destructor closes the descriptor already opened; on success the archive holds
// the descriptor until it is destroyed.
Result<ZipArchive> ZipArchive::open(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // Non-blocking so that a FIFO in place of the file cannot hang the open.
    impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (impl->fd < 0) return fail(os_error(errno));
    struct stat st{};
    if (::fstat(impl->fd, &st) != 0) return fail(os_error(errno));
    if (S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // The identity is taken at open: device, inode, size, and the modification and status-change
    // times in nanoseconds (seconds times 1000000000 plus the nanosecond part).
    impl->file_size = static_cast<uint64_t>(st.st_size);
    impl->identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), impl->file_size,
                                  st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec,
                                  st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec};

    auto dir = zipdir::read_central_directory(impl->fd, impl->file_size);
    if (!dir) return fail("invalid Zip archive: " + dir.error());
    impl->entries = std::move(dir->entries);
    impl->data_end = dir->data_end;
    impl->by_name.reserve(impl->entries.size());
    // try_emplace leaves an existing key alone, so with two entries named "a.txt" at positions 2
    // and 5 the map keeps 2; the later one is reachable only through entries().
    for (size_t i = 0; i < impl->entries.size(); ++i) impl->by_name.try_emplace(impl->entries[i].name, i);
    return ZipArchive(std::move(impl));
}

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

const std::vector<ZipEntry>& ZipArchive::entries() const { return impl_->entries; }

const FileIdentity& ZipArchive::file_identity() const { return impl_->identity; }

const ZipEntry* ZipArchive::find(std::string_view name) const {
    // The map is keyed by std::string, so the view is copied for each lookup, and a name matches
    // only byte for byte, with no case folding or path normalising.
    auto it = impl_->by_name.find(std::string(name));
    return it == impl_->by_name.end() ? nullptr : &impl_->entries[it->second];
}

Result<Bytes> read_entry(const ZipArchive& archive, std::string_view name) {
    const ZipEntry* entry = archive.find(name);
    // An encrypted entry gets the same "not found" lead as a missing one, followed by the
    // password-required text, and is never passed to read.
    if (!entry) return fail("entry '" + std::string(name) + "' not found: specified file not found in archive");
    if (entry->encrypted()) return fail("entry '" + std::string(name) + "' not found: " + kPasswordRequiredText);
    return archive.read(*entry);
}

}  // namespace pubcore
