#include "zip/central_directory.h"

#include <algorithm>
#include <string>

#include "zip/file_io.h"
#include "zip/zip_format.h"

namespace pubcore::zipdir {

using namespace zipfmt;

namespace {

// A directory larger than this is refused instead of being loaded.
constexpr uint64_t kMaxDirectoryBytes = 256ull << 20;

struct EndRecord {
    uint64_t position = 0;  // of the record that ends the directory (ZIP64 end record when present)
    uint64_t entry_count = 0;
    uint64_t dir_size = 0;
    uint64_t dir_offset = 0;
};

// Scans `t` (the file's last bytes) from its end for the end record. Answers its offset in `t`, or -1. With `exact_only`, only a
// record whose comment reaches exactly to the end of the file counts.
int64_t scan_for_end_record(const std::string& t, bool exact_only) {
    int64_t fallback = -1;
    for (int64_t i = static_cast<int64_t>(t.size() - kEndOfDirSize); i >= 0; --i) {
        if (le32(t.data() + i) != kEndOfDirSig) continue;
        uint64_t end = static_cast<uint64_t>(i) + kEndOfDirSize + le16(t.data() + i + 20);
        if (end == t.size()) return i;
        if (!exact_only && end < t.size() && fallback < 0) fallback = i;
    }
    return fallback;
}

// The end record is the last signature whose comment length reaches exactly
// to the end of the file; failing that, the last one whose comment fits.
// Most archives have no comment, so a short tail is tried first.
Result<uint64_t> find_end_record(int fd, uint64_t file_size, std::string& record) {
    if (file_size < kEndOfDirSize) return fail("file too small to hold a central directory");
    for (uint64_t want : {uint64_t{4096}, uint64_t{kEndOfDirSize + kMaxCommentSize}}) {
        uint64_t tail_len = std::min<uint64_t>(file_size, want);
        bool last_try = tail_len == file_size || want > 4096;
        uint64_t tail_start = file_size - tail_len;
        auto tail = zipio::read_range(fd, tail_start, tail_len);
        if (!tail) return std::move(tail).take_error();
        int64_t at = scan_for_end_record(*tail, !last_try);
        if (at >= 0) {
            record = tail->substr(static_cast<size_t>(at), kEndOfDirSize);
            return tail_start + static_cast<uint64_t>(at);
        }
        if (last_try) break;
    }
    return fail("could not find the end of the central directory");
}

Result<EndRecord> read_end_records(int fd, uint64_t file_size) {
    std::string eocd;
    auto pos = find_end_record(fd, file_size, eocd);
    if (!pos) return std::move(pos).take_error();
    const char* e = eocd.data();
    uint16_t disk = le16(e + 4), dir_disk = le16(e + 6);
    EndRecord r;
    r.position = *pos;
    r.entry_count = le16(e + 10);
    r.dir_size = le32(e + 12);
    r.dir_offset = le32(e + 16);

    // A ZIP64 locator sits right before the classic end record.
    if (*pos >= kZip64LocatorSize) {
        uint64_t loc_pos = *pos - kZip64LocatorSize;
        auto loc = zipio::read_range(fd, loc_pos, kZip64LocatorSize);
        if (!loc) return std::move(loc).take_error();
        if (le32(loc->data()) == kZip64LocatorSig) {
            uint64_t z_pos = le64(loc->data() + 8);
            // The locator's offset is wrong when data was put before the
            // archive; the record then usually sits right before the locator.
            std::string z;
            auto try_at = [&](uint64_t at) -> bool {
                if (at > loc_pos || loc_pos - at < kZip64EndOfDirSize) return false;
                auto got = zipio::read_range(fd, at, kZip64EndOfDirSize);
                if (!got || le32(got->data()) != kZip64EndOfDirSig) return false;
                z = std::move(*got);
                return true;
            };
            uint64_t found = 0;
            if (try_at(z_pos)) {
                found = z_pos;
            } else if (loc_pos >= kZip64EndOfDirSize && try_at(loc_pos - kZip64EndOfDirSize)) {
                found = loc_pos - kZip64EndOfDirSize;
            } else {
                return fail("ZIP64 end of central directory record not found");
            }
            disk = static_cast<uint16_t>(std::min<uint32_t>(le32(z.data() + 16), 0xffff));
            dir_disk = static_cast<uint16_t>(std::min<uint32_t>(le32(z.data() + 20), 0xffff));
            r.position = found;
            r.entry_count = le64(z.data() + 32);
            r.dir_size = le64(z.data() + 40);
            r.dir_offset = le64(z.data() + 48);
        }
    }
    if (disk != 0 || dir_disk != 0) return fail("multi-disk archives are not supported");
    return r;
}

struct Zip64Needs {
    bool usize, csize, offset;
};

// Replaces the 32-bit fields marked 0xFFFFFFFF by the ZIP64 extra field's
// 64-bit values, which come in the fixed order below and only when needed.
Status apply_zip64_extra(std::string_view extra, Zip64Needs need, ZipEntry& e) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        uint16_t id = le16(extra.data() + at);
        uint16_t len = le16(extra.data() + at + 2);
        if (at + 4 + len > extra.size()) break;
        if (id == 0x0001) {
            std::string_view f = extra.substr(at + 4, len);
            size_t p = 0;
            auto take = [&](uint64_t& v) -> bool {
                if (p + 8 > f.size()) return false;
                v = le64(f.data() + p);
                p += 8;
                return true;
            };
            if (need.usize && !take(e.uncompressed_size)) break;
            if (need.csize && !take(e.compressed_size)) break;
            if (need.offset && !take(e.local_header_offset)) break;
            return ok_status();
        }
        at += 4 + len;
    }
    if (need.usize || need.csize || need.offset) return fail("entry '" + e.name + "' lacks its ZIP64 sizes");
    return ok_status();
}

Result<std::vector<ZipEntry>> parse_headers(const std::string& dir, uint64_t count, uint64_t shift) {
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + kCentralHeaderSize > dir.size() || le32(dir.data() + at) != kCentralHeaderSig)
            return fail("central directory header " + std::to_string(i) + " is damaged");
        const char* h = dir.data() + at;
        size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        size_t total = kCentralHeaderSize + name_len + extra_len + comment_len;
        if (at + total > dir.size())
            return fail("central directory header " + std::to_string(i) + " runs past the directory");
        ZipEntry e;
        e.made_by = le16(h + 4);
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.uncompressed_size = le32(h + 24);
        e.external_attributes = le32(h + 38);
        e.local_header_offset = le32(h + 42);
        e.name.assign(h + kCentralHeaderSize, name_len);
        Zip64Needs need{e.uncompressed_size == 0xffffffffu, e.compressed_size == 0xffffffffu,
                        e.local_header_offset == 0xffffffffu};
        auto st = apply_zip64_extra(std::string_view(h + kCentralHeaderSize + name_len, extra_len), need, e);
        if (!st) return std::move(st).take_error();
        if (e.local_header_offset > UINT64_MAX - shift) return fail("entry '" + e.name + "' has an impossible offset");
        e.local_header_offset += shift;
        entries.push_back(std::move(e));
        at += total;
    }
    return entries;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Entries whose local header and data would share bytes are the mark of a
// crafted archive (one compressed block counted many times over).
Status check_no_overlap(const std::vector<ZipEntry>& entries) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entries[a].local_header_offset < entries[b].local_header_offset;
    });
    for (size_t k = 1; k < order.size(); ++k) {
        const ZipEntry& prev = entries[order[k - 1]];
        const ZipEntry& cur = entries[order[k]];
        uint64_t prev_min_end = saturating_add(
            saturating_add(prev.local_header_offset, kLocalHeaderSize + prev.name.size()), prev.compressed_size);
        if (cur.local_header_offset < prev_min_end)
            return fail("entries '" + prev.name + "' and '" + cur.name + "' overlap");
    }
    return ok_status();
}

}  // namespace

Result<Directory> read_central_directory(int fd, uint64_t file_size) {
    auto end = read_end_records(fd, file_size);
    if (!end) return std::move(end).take_error();
    const EndRecord& r = *end;
    if (r.dir_size > r.position || r.dir_offset > r.position - r.dir_size)
        return fail("central directory lies beyond its end record");
    if (r.dir_size > kMaxDirectoryBytes) return fail("central directory is too large");
    if (r.entry_count > r.dir_size / kCentralHeaderSize)
        return fail("entry count " + std::to_string(r.entry_count) + " does not fit a directory of " +
                    std::to_string(r.dir_size) + " bytes");

    // Offsets are counted from the archive's start; data put before the
    // archive (a self-extractor stub) moves everything by the same amount.
    uint64_t shift = r.position - r.dir_size - r.dir_offset;
    uint64_t dir_start = r.dir_offset + shift;
    auto dir = zipio::read_range(fd, dir_start, static_cast<size_t>(r.dir_size));
    if (!dir) return std::move(dir).take_error();
    if (r.entry_count > 0 && (dir->size() < 4 || le32(dir->data()) != kCentralHeaderSig)) {
        // Padding between the directory and its end record: trust the offset.
        if (shift == 0) return fail("central directory not found at its offset");
        shift = 0;
        dir_start = r.dir_offset;
        dir = zipio::read_range(fd, dir_start, static_cast<size_t>(r.dir_size));
        if (!dir) return std::move(dir).take_error();
        if (dir->size() < 4 || le32(dir->data()) != kCentralHeaderSig)
            return fail("central directory not found at its offset");
    }
    auto entries = parse_headers(*dir, r.entry_count, shift);
    if (!entries) return std::move(entries).take_error();
    auto st = check_no_overlap(*entries);
    if (!st) return std::move(st).take_error();
    Directory d;
    d.entries = std::move(*entries);
    d.data_end = dir_start;
    return d;
}

}  // namespace pubcore::zipdir
