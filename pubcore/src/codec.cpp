/*
 * Strict Base64 decoding, standard padded encoding and the Base64 codec that decodes a stored
 * entry with the decoder. The decoder accepts only one canonical encoding for each byte string.
 * Wrong length, a symbol outside the alphabet, misplaced padding or stray low bits each fail with
 * the offset involved. The codec ignores its key and puts its own prefix before the decoder's
 * message.
 */
#include "pubcore/codec.h"

#include <cstdint>

namespace pubcore {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a symbol to its 6-bit value in kAlphabet's order and answers -1 for anything else; '='
// never reaches here because the caller handles it first.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Names a rejected byte as "0x" and two lowercase hex digits, e.g. a newline gives "0x0a".
std::string byte_name(unsigned char c) {
    static const char* hex = "0123456789abcdef";
    std::string s = "0x";
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
    return s;
}

}  // namespace

// The length must be a multiple of 4, so unpadded text such as "QQ" fails at once; empty text
// gives empty bytes.
Result<Bytes> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0)
        return fail("invalid length " + std::to_string(text.size()) + " (not a multiple of 4)");
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t g = 0; g < text.size(); g += 4) {
        bool last_group = g + 4 == text.size();
        int v[4];
        int data_symbols = 4;
        for (int k = 0; k < 4; ++k) {
            size_t at = g + k;
            unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '=') {
                // Pad only closes the last group, as "xx==" or "xxx=".
                bool tail_ok = last_group && k >= 2 &&
                               (k == 3 || text[g + 3] == '=');
                if (!tail_ok) return fail("invalid padding at offset " + std::to_string(at));
                // The first '=' fixes how many data symbols the group holds: "QQ==" gives 2, and
                // the second '=' leaves it unchanged. Padding counts as value 0 in the packing
                // below.
                if (data_symbols == 4) data_symbols = k;
                v[k] = 0;
                continue;
            }
            if (data_symbols != 4)  // a data symbol after "=" inside the group
                return fail("invalid padding at offset " + std::to_string(at - 1));
            v[k] = symbol_value(c);
            if (v[k] < 0)
                return fail("invalid byte " + byte_name(c) + " at offset " + std::to_string(at));
        }
        // Packs four 6-bit values into 24 bits, high byte first: "QUJD" gives 16, 20, 9, 3, which
        // packs to 0x414243, the bytes "ABC".
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(static_cast<char>((n >> 16) & 0xFF));
        // A group with 2 data symbols yields one byte, with 3 two bytes, with 4 three bytes.
        if (data_symbols >= 3) out.push_back(static_cast<char>((n >> 8) & 0xFF));
        if (data_symbols == 4) out.push_back(static_cast<char>(n & 0xFF));
        // The bits of the last data symbol that carry no byte must be zero,
        // so every byte string has exactly one encoding.
        if (data_symbols == 2 && (v[1] & 0x0F) != 0)
            return fail("non-zero trailing bits in the last symbol at offset " + std::to_string(g + 1));
        if (data_symbols == 3 && (v[2] & 0x03) != 0)
            return fail("non-zero trailing bits in the last symbol at offset " + std::to_string(g + 2));
    }
    return out;
}

// Encodes whole 3-byte groups as four symbols, then pads the rest. One leftover byte gives two
// symbols and "==", two leftover bytes give three symbols and "=". The output is always (n + 2) /
// 3 * 4 characters long.
std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Reads each byte as unsigned, so values above 0x7F do not sign-extend into the shifts.
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t n = b(i) << 16;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (b(i) << 16) | (b(i + 1) << 8);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out += "=";
    }
    return out;
}

// The key is unused: the stored text alone is decoded, and a failure keeps the decoder's message
// after the prefix.
Result<Bytes> Base64Codec::decrypt(const std::optional<Bytes>& /*key*/, std::string_view stored) const {
    auto decoded = base64_decode_strict(stored);
    if (!decoded) return fail("base64 복호화 실패: " + decoded.error());
    return decoded;
}

}  // namespace pubcore
