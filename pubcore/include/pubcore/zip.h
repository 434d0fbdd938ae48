// Reading ZIP containers: our own central-directory reader (ZIP64, data
// descriptors, the encrypted flag) with the system's codecs for Deflate,
// BZip2, LZMA, XZ and Zstandard, our own Deflate64 decoder and libarchive for
// PPMd entries.
//
// A ZipArchive holds the file open only while the object lives; callers open
// one per operation and drop it, so no handle outlives a read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pubcore/result.h"

namespace pubcore {

struct ZipEntry {
    std::string name;  // as the directory stores it (bytes)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t local_header_offset = 0;
    uint16_t made_by = 0;                // "version made by": the system in its high byte
    uint32_t external_attributes = 0;    // a Unix mode in the high 16 bits when made on Unix

    bool encrypted() const { return (flags & 1u) != 0; }
    bool is_dir() const { return !name.empty() && name.back() == '/'; }
    // A symbolic link made on Unix: its data is the link's target, not a file.
    bool is_symlink() const { return (made_by >> 8) == 3 && ((external_attributes >> 16) & 0170000u) == 0120000u; }
};

// Which file an open archive is reading, as its metadata said at opening:
// enough to tell a file replaced or rewritten since from the one read
// before (ctime moves on every write, even when mtime is set back).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Why an entry with the encrypted flag cannot be read: no password is ever
// given, so such an entry counts as absent.
inline constexpr const char* kPasswordRequiredText = "password required to decrypt file";

// Why read_pieces ended early: its reader asked it to stop.
inline constexpr const char* kReadStoppedText = "the read was stopped";

// Entries larger than this are refused rather than inflated into memory.
inline constexpr uint64_t kMaxEntryBytes = 1ull << 30;

class ZipArchive {
public:
    // Opens the file and reads its central directory. Failure texts:
    // the I/O error's text when the file cannot be opened, otherwise
    // "invalid Zip archive: <cause>".
    static Result<ZipArchive> open(const std::string& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // Every entry, in central-directory order.
    const std::vector<ZipEntry>& entries() const;
    // Exact, byte-for-byte look-up.
    const ZipEntry* find(std::string_view name) const;
    // Reads and decompresses one entry whole (checks size and CRC-32). Refuses
    // encrypted entries (kPasswordRequiredText), entries declared larger than
    // kMaxEntryBytes, unknown methods and damaged data, each with a text that
    // names the entry.
    Result<Bytes> read(const ZipEntry& entry) const;
    // The same read handed over piece by piece, in order, as the entry
    // decodes (a Deflate64 entry in one piece at the end), so that a reader
    // can pass on what has come before the rest is there. The size and
    // CRC-32 checks come at the end: bytes already handed over may belong to
    // an entry that then fails. `take` answers false to stop; the read then
    // fails with kReadStoppedText.
    Status read_pieces(const ZipEntry& entry, const std::function<bool(std::string_view)>& take) const;
    // Reads `length` bytes from `offset` of a Stored (method 0) entry straight
    // from the archive, without touching the rest of the entry. Makes the
    // checks read() makes before decoding (encrypted, size limit, local
    // header and data inside the archive); the CRC-32 covers the whole
    // entry, so it cannot be checked here. Fails for any other method and
    // for a span outside the entry.
    Result<Bytes> read_stored_range(const ZipEntry& entry, uint64_t offset, uint64_t length) const;

    const FileIdentity& file_identity() const;

    struct Impl;

private:
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Reads one entry by exact name. Failure texts:
// "entry '<name>' not found: specified file not found in archive",
// "entry '<name>' not found: <password text>" for an encrypted entry,
// or the decoding error's text alone.
Result<Bytes> read_entry(const ZipArchive& archive, std::string_view name);

}  // namespace pubcore
