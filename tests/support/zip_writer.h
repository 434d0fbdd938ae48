// A ZIP writer for test fixtures, built byte by byte: any method number,
// data descriptors, ZIP64 records, comments, prefixed data and central
// directory values that differ from the true ones, plus where each record
// landed so a test can damage a field afterwards. make_zip is its plain case.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::zip {

// Appends only the low 2 bytes of v, least significant first: 0x1234 appends 0x34 then 0x12. put32
// and put64 do the same with 4 and 8 bytes.
inline void put16(std::string& s, uint64_t v) {
    for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put32(std::string& s, uint64_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put64(std::string& s, uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Overwrites bytes already written, in place. This lets a test change one field of Built::bytes at
// a recorded position; at + 4 must lie within s.
inline void patch32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void patch16(std::string& s, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// zlib CRC-32 of the decoded bytes, started from 0. build uses it unless claimed_crc is set.
inline uint32_t crc_of(const std::string& data) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// The negative window bits make zlib write a raw deflate stream with no zlib header or trailer,
// the form a method 8 entry holds. The buffer gets deflateBound plus slack, so a single Z_FINISH
// call ends the stream, and it is then cut to total_out.
inline std::string raw_deflate(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// plain feeds the CRC and the uncompressed size, while payload is copied verbatim after the
// header, so a test can make the two disagree.
struct Entry {
    std::string name;
    std::string plain;    // what the entry holds once decoded
    std::string payload;  // the bytes stored in the archive
    uint16_t method = 0;
    // 0x0800 is the ZIP flag for UTF-8 names; build also ORs in bit 3 (value 8) whenever
    // descriptor is set.
    uint16_t flags = 0x0800;
    // With descriptor, the local header holds zero CRC and sizes, and the real values follow the
    // payload. With zip64, the 32-bit size fields hold 0xffffffff and the sizes move to extra
    // fields.
    bool descriptor = false;
    bool zip64 = false;
    uint32_t mode = 0100644u;  // Unix mode the directory records (0120777 for a symbolic link)
    // Values the central directory claims instead of the true ones.
    std::optional<uint64_t> claimed_usize, claimed_csize, claimed_offset;
    std::optional<uint32_t> claimed_crc;
};

inline Entry stored(std::string name, std::string data) {
    Entry e;
    e.name = std::move(name);
    e.plain = data;
    e.payload = std::move(data);
    return e;
}
// Compresses before data is moved into plain, because the move would leave data unusable for
// raw_deflate.
inline Entry deflated(std::string name, std::string data) {
    Entry e;
    e.name = std::move(name);
    e.payload = raw_deflate(data);
    e.plain = std::move(data);
    e.method = 8;
    return e;
}

struct Layout {
    std::string prefix;   // bytes before the archive (a self-extractor stub)
    std::string comment;  // archive comment after the end record
    // When set, build writes a ZIP64 end record and locator, and the classic end record's counts,
    // size and offset become 0xffff and 0xffffffff.
    bool zip64_end = false;
    std::string trailer;  // bytes after the comment that it does not count
};

inline Layout with_prefix(std::string prefix, bool zip64_end = false) {
    Layout l;
    l.prefix = std::move(prefix);
    l.zip64_end = zip64_end;
    return l;
}
inline Layout with_comment(std::string comment) {
    Layout l;
    l.comment = std::move(comment);
    return l;
}
inline Layout with_trailer(std::string trailer) {
    Layout l;
    l.trailer = std::move(trailer);
    return l;
}
inline Layout with_zip64_end() { return with_prefix("", true); }

// Where the builder put things, for tests that damage a field afterwards.
struct Built {
    std::string bytes;
    // Absolute positions in bytes, prefix included: one local header and one central header per
    // entry, in entry order.
    std::vector<size_t> local_at, central_at;
    size_t end_at = 0;
};

// Offsets stored in records are measured from the end of prefix. With a 10-byte prefix, the first
// local header sits at bytes position 10, while local_at is 10 and the stored offset is 0.
inline Built build(const std::vector<Entry>& entries, const Layout& layout = {}) {
    Built b;
    std::string& out = b.bytes;
    out = layout.prefix;
    std::string central;
    std::vector<size_t> central_rel;
    for (const auto& e : entries) {
        // The claimed CRC and sizes also go into the local header and the data descriptor. Only
        // claimed_offset is limited to the central directory.
        uint32_t crc = e.claimed_crc.value_or(crc_of(e.plain));
        uint64_t usize = e.claimed_usize.value_or(e.plain.size());
        uint64_t csize = e.claimed_csize.value_or(e.payload.size());
        uint16_t flags = static_cast<uint16_t>(e.flags | (e.descriptor ? 8 : 0));
        uint64_t offset = out.size() - layout.prefix.size();
        b.local_at.push_back(out.size());
        put32(out, 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, e.method);
        put32(out, 0x00210000);  // time, date
        std::string local_extra;
        if (e.zip64) {
            // Extra field id 1 with 16 data bytes, two 8-byte sizes. When a descriptor is used,
            // both are zero because the true sizes come after the payload.
            put16(local_extra, 1);
            put16(local_extra, 16);
            put64(local_extra, e.descriptor ? 0 : usize);
            put64(local_extra, e.descriptor ? 0 : csize);
        }
        put32(out, e.descriptor ? 0 : crc);
        put32(out, e.zip64 ? 0xffffffffu : (e.descriptor ? 0 : csize));
        put32(out, e.zip64 ? 0xffffffffu : (e.descriptor ? 0 : usize));
        put16(out, e.name.size());
        put16(out, local_extra.size());
        out += e.name;
        out += local_extra;
        out += e.payload;
        if (e.descriptor) {
            // Descriptor layout: signature, CRC, then compressed and uncompressed size, 8 bytes
            // each for zip64 entries and 4 otherwise.
            put32(out, 0x08074b50);
            put32(out, crc);
            if (e.zip64) {
                put64(out, csize);
                put64(out, usize);
            } else {
                put32(out, csize);
                put32(out, usize);
            }
        }
        uint64_t claimed_offset = e.claimed_offset.value_or(offset);
        central_rel.push_back(central.size());
        put32(central, 0x02014b50);
        put16(central, 0x031e);
        put16(central, e.zip64 ? 45 : 20);
        put16(central, flags);
        put16(central, e.method);
        put32(central, 0x00210000);
        put32(central, crc);
        std::string extra;
        if (e.zip64) {
            put16(extra, 1);
            // The central extra field carries 24 data bytes: uncompressed size, compressed size
            // and offset, 8 bytes each.
            put16(extra, 24);
            put64(extra, usize);
            put64(extra, csize);
            put64(extra, claimed_offset);
        }
        put32(central, e.zip64 ? 0xffffffffu : csize);
        put32(central, e.zip64 ? 0xffffffffu : usize);
        put16(central, e.name.size());
        put16(central, extra.size());
        // Comment length, starting disk and internal attributes are all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode goes in the high half of the external attributes: 0100644 is 0x81A4,
        // giving 0x81A40000.
        put32(central, e.mode << 16);
        put32(central, e.zip64 ? 0xffffffffu : claimed_offset);
        central += e.name;
        central += extra;
    }
    uint64_t dir_offset = out.size() - layout.prefix.size();
    // Central header positions were collected relative to the central string; adding the current
    // length of out makes them absolute.
    for (size_t rel : central_rel) b.central_at.push_back(out.size() + rel);
    out += central;
    if (layout.zip64_end) {
        uint64_t z_offset = out.size() - layout.prefix.size();
        put32(out, 0x06064b50);
        // 44 is the record's size without its 4-byte signature and this 8-byte field: 56 bytes in
        // all, minus 12.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, dir_offset);
        // Locator: disk 0, the ZIP64 end record's offset after the prefix, then a total of 1 disk.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, z_offset);
        put32(out, 1);
    }
    b.end_at = out.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, layout.zip64_end ? 0xffff : entries.size());
    put16(out, layout.zip64_end ? 0xffff : entries.size());
    put32(out, layout.zip64_end ? 0xffffffffu : central.size());
    put32(out, layout.zip64_end ? 0xffffffffu : dir_offset);
    // The comment length counts the comment only, so trailer bytes lie beyond what the end record
    // declares.
    put16(out, layout.comment.size());
    out += layout.comment;
    out += layout.trailer;
    return b;
}

}  // namespace testsupport::zip
