// Little-endian field access and the record signatures of the ZIP format,
// shared by the directory reader and the entry reader.
#pragma once

#include <cstdint>
#include <string_view>

namespace pubcore::zipfmt {

inline constexpr uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr uint32_t kEndOfDirSig = 0x06054b50;
inline constexpr uint32_t kZip64EndOfDirSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// The fixed part of a local header; the name and extra-field lengths sit at offsets 26 and 28
// within it.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndOfDirSize = 22;
inline constexpr size_t kZip64EndOfDirSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;
// The largest archive comment, since its length is a 16-bit field.
inline constexpr size_t kMaxCommentSize = 0xffff;

inline uint16_t le16(const char* p) {
    // Bytes are widened from unsigned char so a high byte cannot sign-extend; bytes 0x34 0x12 give
    // 0x1234.
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t le32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t le64(const char* p) {
    // Two 32-bit halves, the low one first.
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

}  // namespace pubcore::zipfmt
