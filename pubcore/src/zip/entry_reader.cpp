// Reading one entry whole: its local header, the decoder of its method, and
// the size and CRC-32 checks on what came out; and a span of a stored entry,
// read as it lies in the file.
#include <zlib.h>

#include <algorithm>

#include "zip/archive_impl.h"
#include "zip/codecs.h"
#include "zip/file_io.h"
#include "zip/zip_format.h"

namespace pubcore {

namespace {

// The first allocation for an entry, whatever size its directory states.
constexpr uint64_t kInitialCapacityMax = 16ull << 20;

std::string quoted(const ZipEntry& e) { return "'" + e.name + "'"; }

// Builds a chunked reader limited to the entry's compressed bytes and passes it to the decoder for
// the method. PPMd is the exception: it gets the archive path and the entry, because its decoder
// opens the file itself.
Status decode(const ZipArchive::Impl& impl, const ZipEntry& e, uint64_t data_start, zipcodec::Output& out) {
    using namespace zipcodec;
    zipio::ChunkSource in(impl.fd, data_start, e.compressed_size);
    switch (e.method) {
        case 0: return copy_stored(in, out);
        case 8: return inflate_deflate(in, out);
        case 9: return inflate_deflate64(in, out);
        case 12: return decode_bzip2(in, out);
        case 14: return decode_lzma(in, out);
        case 93: return decode_zstd(in, out);
        case 95: return decode_xz(in, out);
        case 98: return decode_ppmd(impl.path, e, out);
        default: return fail("no decoder for method " + std::to_string(e.method));
    }
}

// Must list the same methods as decode, so that checked_data_start can refuse an unsupported
// method, naming it, before reading any byte of the entry.
bool has_decoder(uint16_t method) {
    switch (method) {
        case 0: case 8: case 9: case 12: case 14: case 93: case 95: case 98: return true;
        default: return false;
    }
}

// The checks every read makes before touching an entry's data; answers where
// the data starts.
Result<uint64_t> checked_data_start(const ZipArchive::Impl& impl, const ZipEntry& e) {
    using namespace zipfmt;
    // Encryption is checked first, so an encrypted entry gets the password message whatever its
    // size or method.
    if (e.encrypted()) return fail(kPasswordRequiredText);
    // The declared size is checked against the limit before any buffer is reserved or any decoding
    // starts.
    if (e.uncompressed_size > kMaxEntryBytes)
        return fail("entry " + quoted(e) + " is too large to read: " + std::to_string(e.uncompressed_size) +
                    " bytes, the limit is " + std::to_string(kMaxEntryBytes));

    if (!has_decoder(e.method)) {
        std::string name = zipcodec::method_name(e.method);
        return fail("entry " + quoted(e) + " uses an unsupported compression method: " + std::to_string(e.method) +
                    (name.empty() ? "" : " (" + name + ")"));
    }
    // A stored entry's bytes are copied as they are, so its two sizes must be equal.
    if (e.method == 0 && e.compressed_size != e.uncompressed_size)
        return fail("stored entry " + quoted(e) + " has different compressed and uncompressed sizes");

    // Sizes, method and CRC come from the central directory (the local copy
    // is zero when a data descriptor follows the data); only the lengths of
    // the local name and extra field are taken from the local header.
    if (e.local_header_offset >= impl.data_end || impl.data_end - e.local_header_offset < kLocalHeaderSize)
        return fail("local header of entry " + quoted(e) + " lies outside the archive's entries");
    char h[kLocalHeaderSize];
    auto st = zipio::read_exact(impl.fd, e.local_header_offset, sizeof h, h);
    if (!st) return std::move(st).take_error();
    if (le32(h) != kLocalHeaderSig) return fail("local header of entry " + quoted(e) + " is damaged");
    // The data follows the 30-byte fixed header, then the name, then the extra field; their
    // lengths sit at offsets 26 and 28. For example, offset 1000, name 12 and extra 24 give 1066.
    uint64_t data_start = e.local_header_offset + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
    // The test subtracts instead of adding, so it cannot wrap: the whole compressed span must end
    // at or before data_end.
    if (data_start > impl.data_end || e.compressed_size > impl.data_end - data_start)
        return fail("data of entry " + quoted(e) + " runs past the archive's entries");
    return data_start;
}

}  // namespace

Result<Bytes> ZipArchive::read_stored_range(const ZipEntry& e, uint64_t offset, uint64_t length) const {
    // Only stored entries can be sliced, because their bytes lie in the file unchanged. An
    // encrypted entry of any method passes this test and is then refused by checked_data_start.
    if (e.method != 0 && !e.encrypted())
        return fail("entry " + quoted(e) + " is not stored, so a span of it cannot be read on its own");
    auto data_start = checked_data_start(*impl_, e);
    if (!data_start) return std::move(data_start).take_error();
    // Compares length with the room left after offset instead of adding the two, so large values
    // cannot wrap. A 100-byte entry with offset 90 and length 20 fails, because 20 > 10.
    if (offset > e.uncompressed_size || length > e.uncompressed_size - offset)
        return fail("bytes " + std::to_string(offset) + "+" + std::to_string(length) + " lie outside entry " +
                    quoted(e) + " of " + std::to_string(e.uncompressed_size) + " bytes");
    // The span is read straight from the file and gets no CRC check.
    return zipio::read_range(impl_->fd, *data_start + offset, static_cast<size_t>(length));
}

Status ZipArchive::read_pieces(const ZipEntry& e, const std::function<bool(std::string_view)>& take) const {
    const Impl& impl = *impl_;
    auto checked = checked_data_start(impl, e);
    if (!checked) return std::move(checked).take_error();

    // The CRC grows one piece at a time as the decoder passes output on, so it covers exactly the
    // bytes handed to take.
    uLong crc = crc32_z(0, nullptr, 0);
    const zipcodec::Output::Sink sink = [&](std::string_view piece) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        // The answer from take goes back to Output; a false answer shows up below as
        // out.stopped().
        return take(piece);
    };
    uint64_t written = 0;
    // This method is decoded whole by read, which already checks size and CRC; the result then
    // goes to take as one piece, and an empty entry gives take nothing.
    if (e.method == 9) {
        // Deflate64 reads its own output back: it decodes into one buffer.
        auto whole = read(e);
        if (!whole) return std::move(whole).take_error();
        if (!whole->empty() && !sink(*whole)) return fail(kReadStoppedText);
        return ok_status();
    }
    // An entry with no bytes in either size skips the decoder. written stays 0, and the CRC of
    // nothing must still match the directory.
    if (e.compressed_size > 0 || e.uncompressed_size > 0) {
        zipcodec::Output out(sink, e.uncompressed_size);
        auto st = decode(impl, e, *checked, out);
        // Checked before the decoder's status, so a stop asked for by take is reported as a stop
        // and not as a decoding error.
        if (out.stopped()) return fail(kReadStoppedText);
        if (!st) return fail("cannot read entry " + quoted(e) + ": " + st.error());
        written = out.written();
    }
    if (written != e.uncompressed_size)
        return fail("entry " + quoted(e) + " is shorter than its declared size: " + std::to_string(written) + " of " +
                    std::to_string(e.uncompressed_size) + " bytes");
    if (static_cast<uint32_t>(crc) != e.crc32) return fail("CRC-32 mismatch in entry " + quoted(e));
    return ok_status();
}

Result<Bytes> ZipArchive::read(const ZipEntry& e) const {
    const Impl& impl = *impl_;
    auto checked = checked_data_start(impl, e);
    if (!checked) return std::move(checked).take_error();
    const uint64_t data_start = *checked;

    Bytes bytes;
    // Reserves at most 16 MiB up front. A declared size of 1 GiB reserves 16 MiB, and the buffer
    // grows as data arrives.
    bytes.reserve(static_cast<size_t>(std::min(e.uncompressed_size, kInitialCapacityMax)));
    if (e.compressed_size > 0 || e.uncompressed_size > 0) {
        zipcodec::Output out(bytes, e.uncompressed_size);
        auto st = decode(impl, e, data_start, out);
        if (!st) return fail("cannot read entry " + quoted(e) + ": " + st.error());
    }
    if (bytes.size() != e.uncompressed_size)
        return fail("entry " + quoted(e) + " is shorter than its declared size: " + std::to_string(bytes.size()) +
                    " of " + std::to_string(e.uncompressed_size) + " bytes");
    // Here the CRC is computed once, over the finished buffer.
    uint32_t crc = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    if (crc != e.crc32) return fail("CRC-32 mismatch in entry " + quoted(e));
    return bytes;
}

}  // namespace pubcore
