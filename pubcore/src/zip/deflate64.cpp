// Deflate64 ("enhanced deflate", method 9). No system library decodes it, so
// this is our own inflater. It differs from Deflate in three places: a 64 KiB
// window, length code 285 meaning 3 + a 16-bit extra value (instead of 258),
// and distance codes 30 and 31 (14 extra bits) reaching 49153..65536 back.
// The whole entry is decoded into memory, so the output itself is the window.
#include <algorithm>
#include <array>
#include <cstring>

#include "zip/codecs.h"

namespace pubcore::zipcodec {

namespace {

// Longest code length a Deflate Huffman code may have; decode also tops the bit buffer up to this
// many bits before a table lookup.
constexpr int kMaxBits = 15;
// Size of the literal/length alphabet: literals below 256, end-of-block at 256, length symbols
// from 257 up.
constexpr int kMaxLitLen = 288;
// Distance alphabet size; Deflate64 uses all 32 symbols.
constexpr int kMaxDist = 32;

// Indexed by length symbol minus 257; the length is the base plus the value of the listed number
// of extra bits read right after the symbol, so the last entry gives 3 to 65538.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19, 23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Indexed by distance symbol; the distance is the base plus its extra bits, so symbol 31 with 14
// extra bits reaches 49153 to 65536.
constexpr std::array<uint32_t, 32> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Codes up to 9 bits resolve with one lookup in a 512-slot table; longer codes go to decode_slow.
constexpr int kFastBits = 9;

// Canonical Huffman code: how many codes of each length, the symbols ordered
// by code, and a table indexed by the next kFastBits input bits that gives
// the symbol and length of every code that short (length 0: a longer code).
struct Huffman {
    // count[len] is how many symbols have a code of that length; symbol lists the symbols sorted
    // by code length, then by symbol value.
    uint16_t count[kMaxBits + 1] = {};
    uint16_t symbol[kMaxLitLen] = {};
    struct Fast {
        uint16_t symbol;
        uint8_t length;
    };
    Fast fast[1 << kFastBits] = {};
};

void build_fast(Huffman& h, const uint8_t* lengths, int n) {
    std::memset(h.fast, 0, sizeof h.fast);
    uint32_t next[kMaxBits + 2] = {};
    uint32_t code = 0;
    // The first code of each length is the previous length's first code plus that length's count,
    // shifted left once: with one 1-bit and two 2-bit codes, length 1 starts at 0 and length 2 at
    // (0+1)<<1 = 2.
    for (int len = 1; len <= kMaxBits; ++len) {
        // count[0] counts the unused symbols, which take no code.
        code = (code + (len == 1 ? 0u : h.count[len - 1])) << 1;
        next[len] = code;
    }
    // Within a length, codes go to symbols in increasing symbol order; next[len] advances even for
    // codes too long for the table, so later symbols of that length still get the right code.
    for (int s = 0; s < n; ++s) {
        int len = lengths[s];
        if (len == 0) continue;
        uint32_t c = next[len]++;
        if (len > kFastBits) continue;
        // Codes arrive first bit first, so the table is indexed by the
        // code's bits reversed.
        uint32_t rev = 0;
        for (int i = 0; i < len; ++i) rev |= ((c >> i) & 1u) << (len - 1 - i);
        // A code of len bits fills every slot whose low len bits equal its reversed code, stepping
        // by 2^len: a 7-bit code fills 4 of the 512 slots, whatever the two higher bits hold.
        for (uint32_t j = rev; j < (1u << kFastBits); j += 1u << len)
            h.fast[j] = {static_cast<uint16_t>(s), static_cast<uint8_t>(len)};
    }
}

// Builds the code from per-symbol lengths. Answers the number of unused codes
// (0 for a complete code) or -1 when the lengths over-subscribe the code.
int build(Huffman& h, const uint8_t* lengths, int n) {
    std::memset(h.count, 0, sizeof h.count);
    // count[0] gathers the symbols of length 0, which take no code.
    for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
    // An all-zero length list counts as complete and leaves symbol and fast as they were, so a
    // decode with it falls to decode_slow and reports an invalid code.
    if (h.count[0] == n) return 0;
    // left is the number of codes still free at each length: it doubles per extra bit and drops by
    // one per symbol of that length; lengths {1,2,2} give 2-1 = 1, then 2-2 = 0, a complete code.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return -1;
    }
    // offs[len] is where symbols of that length begin in symbol: count[1] = 1 and count[2] = 2
    // give offs[2] = 1 and offs[3] = 3.
    uint16_t offs[kMaxBits + 1];
    offs[1] = 0;
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
    // Incomplete codes also get a fast table; slots no code reaches keep length 0 and send decode
    // to decode_slow.
    if (left >= 0) build_fast(h, lengths, n);
    return left;
}

// Decodes block by block and writes straight into the output's buffer, which also serves as the
// window for back-references; it therefore needs a buffered Output, and it checks room() itself
// before each write because it bypasses Output::append.
class Inflater {
public:
    Inflater(zipio::ChunkSource& in, Output& out) : in_(in), out_(out), bytes_(out.bytes()) {}

    // Each block starts with a final-block bit and a 2-bit type, and decoding stops after the
    // block marked final.
    Status run() {
        bool last = false;
        while (!last) {
            uint32_t v;
            if (!bits(1, v)) return error();
            last = v != 0;
            uint32_t type;
            if (!bits(2, type)) return error();
            bool ok = false;
            switch (type) {
                case 0: ok = stored(); break;
                case 1: ok = fixed(); break;
                case 2: ok = dynamic(); break;
                default: fail_with("invalid block type"); break;
            }
            if (!ok) return error();
        }
        return ok_status();
    }

private:
    zipio::ChunkSource& in_;
    Output& out_;
    Bytes& bytes_;
    // chunk_ is the input piece being read and at_ its next unread byte.
    std::string_view chunk_;
    size_t at_ = 0;
    // Bits are held least significant first, at most 64 at a time.
    uint64_t bitbuf_ = 0;
    int bitcnt_ = 0;
    bool eof_ = false;
    // First error text recorded; an error from the chunk source is stored as it is.
    std::string cause_;
    // Set when output would pass the declared size; it takes priority in error().
    bool overflow_ = false;

    // Overflow is reported ahead of any recorded cause, so a stream that outgrows its declared
    // size is always named that way.
    Status error() {
        if (overflow_) return past_declared_size(out_);
        return fail(cause_);
    }
    // Only the first cause is kept, so the innermost failure's text survives while each caller
    // above it just returns false.
    bool fail_with(std::string cause) {
        if (cause_.empty()) cause_ = "Deflate64 data is damaged: " + std::move(cause);
        return false;
    }

    // Hands out one byte, pulling a new chunk when the current one is used up; an empty chunk
    // means the data ended where more was needed.
    bool next_byte(uint8_t& b) {
        if (at_ == chunk_.size()) {
            auto c = in_.next();
            if (!c) {
                cause_ = c.error();
                return false;
            }
            if (c->empty()) {
                eof_ = true;
                return fail_with("data ends too early");
            }
            chunk_ = *c;
            at_ = 0;
        }
        b = static_cast<uint8_t>(chunk_[at_++]);
        return true;
    }

    // Takes the lowest need bits: with buffer 1011 and 4 bits held, bits(2) gives 11 and leaves
    // 10; need 0 reads nothing and gives 0, which covers symbols without extra bits.
    bool bits(int need, uint32_t& v) {
        while (bitcnt_ < need) {
            uint8_t b;
            if (!next_byte(b)) return false;
            bitbuf_ |= static_cast<uint64_t>(b) << bitcnt_;
            bitcnt_ += 8;
        }
        v = static_cast<uint32_t>(bitbuf_ & ((1ull << need) - 1));
        bitbuf_ >>= need;
        bitcnt_ -= need;
        return true;
    }

    // Tops the bit buffer up from the current chunk (and the next one when
    // it runs out); stops quietly at the end of the data.
    bool refill() {
        // Stops once more than 56 bits are held; a byte is added only while at most 56 are held,
        // so the 64-bit buffer never drops input.
        while (bitcnt_ <= 56) {
            if (at_ == chunk_.size()) {
                if (eof_) return true;
                auto c = in_.next();
                if (!c) {
                    cause_ = c.error();
                    return false;
                }
                if (c->empty()) {
                    eof_ = true;
                    return true;
                }
                chunk_ = *c;
                at_ = 0;
            }
            bitbuf_ |= static_cast<uint64_t>(static_cast<uint8_t>(chunk_[at_++])) << bitcnt_;
            bitcnt_ += 8;
        }
        return true;
    }

    // Near the end of data fewer than 15 bits may be held, so a table hit counts only when its
    // length fits in the bits actually present; otherwise decode_slow reads bit by bit and reports
    // the shortage.
    bool decode(const Huffman& h, int& sym) {
        if (bitcnt_ < kMaxBits && !refill()) return false;
        const Huffman::Fast& f = h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
        if (f.length != 0 && f.length <= bitcnt_) {
            sym = f.symbol;
            bitbuf_ >>= f.length;
            bitcnt_ -= f.length;
            return true;
        }
        return decode_slow(h, sym);
    }

    // Builds the code one bit at a time, first bit highest; codes of a given length run from first
    // for count values, so code minus first picks that length's symbol. With lengths {1,2,2}, bits
    // 1 then 0 give code 2 at length 2, first 2, so symbol[1 + 0].
    bool decode_slow(const Huffman& h, int& sym) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            uint32_t b;
            if (!bits(1, b)) return false;
            code |= static_cast<int>(b);
            int count = h.count[len];
            if (code - count < first) {
                sym = h.symbol[index + (code - first)];
                return true;
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return fail_with("invalid Huffman code");
    }

    // Checks room before each push, since writing to bytes_ directly skips the limit in
    // Output::append.
    bool literal(char c) {
        if (out_.room() == 0) {
            overflow_ = true;
            return false;
        }
        bytes_.push_back(c);
        return true;
    }

    // Distances count back from the current end of this entry's output; reaching before its start
    // fails.
    bool copy_match(uint32_t len, uint32_t dist) {
        if (dist > bytes_.size()) return fail_with("distance too far back");
        if (len > out_.room()) {
            overflow_ = true;
            return false;
        }
        size_t start = bytes_.size() - dist;
        size_t need = bytes_.size() + len;
        // Capacity at least doubles, but never past the declared size, so a run of matches does
        // not reallocate each time.
        if (bytes_.capacity() < need)
            bytes_.reserve(static_cast<size_t>(std::min<uint64_t>(std::max(need, bytes_.capacity() * 2), out_.limit())));
        // The copied span may overlap what it produces; the source is periodic
        // with period `dist`, so it can be appended in growing pieces.
        while (len > 0) {
            // With "a" written, dist 1 and len 4, the pieces are 1, 2 and 1 bytes, giving "aaaaa".
            size_t piece = std::min<size_t>(len, bytes_.size() - start);
            bytes_.append(bytes_.data() + start, piece);
            len -= static_cast<uint32_t>(piece);
        }
        return true;
    }

    bool stored() {
        // Drop to the byte boundary, then LEN and its complement.
        bitbuf_ >>= (bitcnt_ & 7);
        bitcnt_ -= bitcnt_ & 7;
        uint32_t len, nlen;
        // LEN and NLEN go through bits because some of their bytes may already sit in the bit
        // buffer after refill.
        if (!bits(16, len) || !bits(16, nlen)) return false;
        if (len != (~nlen & 0xffffu)) return fail_with("stored block length does not match its complement");
        // The limit is checked before copying, so an oversized stored block writes nothing.
        if (len > out_.room()) {
            overflow_ = true;
            return false;
        }
        // Bytes already pulled into the bit buffer come first; only then can the rest be copied
        // straight from the chunk.
        while (len > 0 && bitcnt_ >= 8) {
            uint32_t b;
            bits(8, b);
            bytes_.push_back(static_cast<char>(b));
            --len;
        }
        while (len > 0) {
            if (at_ == chunk_.size()) {
                uint8_t b;
                if (!next_byte(b)) return false;
                bytes_.push_back(static_cast<char>(b));
                --len;
                continue;
            }
            // Copies as much of the current chunk as it holds in one append, not byte by byte.
            size_t piece = std::min<size_t>(len, chunk_.size() - at_);
            bytes_.append(chunk_.data() + at_, piece);
            at_ += piece;
            len -= static_cast<uint32_t>(piece);
        }
        return true;
    }

    // Reads symbols until end-of-block (256): below 256 a literal; above it a length symbol, its
    // extra bits, a distance symbol and its extra bits.
    bool codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            int sym;
            if (!decode(lit, sym)) return false;
            if (sym < 256) {
                if (!literal(static_cast<char>(sym))) return false;
                continue;
            }
            if (sym == 256) return true;
            sym -= 257;
            // Symbols 286 and 287 land here, since the length tables have 29 entries.
            if (sym >= static_cast<int>(kLengthBase.size())) return fail_with("invalid length code");
            uint32_t extra;
            if (!bits(kLengthExtra[sym], extra)) return false;
            uint32_t len = kLengthBase[sym] + extra;
            int dsym;
            if (!decode(dist, dsym)) return false;
            if (dsym >= kMaxDist) return fail_with("invalid distance code");
            if (!bits(kDistExtra[dsym], extra)) return false;
            if (!copy_match(len, kDistBase[dsym] + extra)) return false;
        }
    }

    // The fixed codes are built once, on first use, and shared after that; the language
    // initialises a static local only once even if several threads reach it.
    bool fixed() {
        static const std::pair<Huffman, Huffman> tables = [] {
            std::pair<Huffman, Huffman> t;
            uint8_t lengths[kMaxLitLen];
            int s = 0;
            for (; s < 144; ++s) lengths[s] = 8;
            for (; s < 256; ++s) lengths[s] = 9;
            for (; s < 280; ++s) lengths[s] = 7;
            for (; s < kMaxLitLen; ++s) lengths[s] = 8;
            build(t.first, lengths, kMaxLitLen);
            // Every distance symbol takes 5 bits, so 30 and 31 are reachable in fixed blocks too.
            for (s = 0; s < kMaxDist; ++s) lengths[s] = 5;
            build(t.second, lengths, kMaxDist);
            return t;
        }();
        return codes(tables.first, tables.second);
    }

    bool dynamic() {
        // Code-length code lengths arrive in this fixed order; the slots of any not sent stay 0.
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint32_t nlen, ndist, ncode;
        // The counts are stored minus their minimum, so 5 bits of 29 mean 286 literal/length
        // codes.
        if (!bits(5, nlen) || !bits(5, ndist) || !bits(4, ncode)) return false;
        nlen += 257;
        ndist += 1;
        ncode += 4;
        // 286 is the most literal/length codes a block may declare; the 5-bit distance count tops
        // out at 32 and needs no check.
        if (nlen > 286) return fail_with("too many length codes");
        // Both length lists share one array and are read as one run, so a repeat may cross from
        // literal/length lengths into distance lengths.
        uint8_t lengths[kMaxLitLen + kMaxDist] = {};
        for (uint32_t i = 0; i < ncode; ++i) {
            uint32_t v;
            if (!bits(3, v)) return false;
            lengths[kOrder[i]] = static_cast<uint8_t>(v);
        }
        Huffman lencode;
        // Only a complete code-length code is accepted; any unused code fails here.
        if (build(lencode, lengths, 19) != 0) return fail_with("incomplete code-length code");
        uint32_t index = 0;
        while (index < nlen + ndist) {
            int sym;
            if (!decode(lencode, sym)) return false;
            // Symbols 0 to 15 are lengths; 16 repeats the previous length 3 to 6 times, 17 writes
            // 3 to 10 zeros, 18 writes 11 to 138 zeros.
            if (sym < 16) {
                lengths[index++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat;
            if (sym == 16) {
                if (index == 0) return fail_with("repeat with no previous length");
                value = lengths[index - 1];
                if (!bits(2, repeat)) return false;
                repeat += 3;
            } else if (sym == 17) {
                if (!bits(3, repeat)) return false;
                repeat += 3;
            } else {
                if (!bits(7, repeat)) return false;
                repeat += 11;
            }
            if (index + repeat > nlen + ndist) return fail_with("too many code lengths");
            while (repeat-- > 0) lengths[index++] = value;
        }
        // Without a code for symbol 256 the block could never end.
        if (lengths[256] == 0) return fail_with("no end-of-block code");
        Huffman lit, dist;
        int err = build(lit, lengths, static_cast<int>(nlen));
        // An incomplete code is only allowed when it is a single one-bit code.
        if (err < 0 || (err > 0 && nlen != lit.count[0] + lit.count[1u]))
            return fail_with("invalid literal/length code lengths");
        // Distance lengths start right after the nlen literal/length lengths.
        err = build(dist, lengths + nlen, static_cast<int>(ndist));
        if (err < 0 || (err > 0 && ndist != dist.count[0] + dist.count[1u]))
            return fail_with("invalid distance code lengths");
        return codes(lit, dist);
    }
};

}  // namespace

// Each call uses a fresh Inflater, so no state passes between entries.
Status inflate_deflate64(zipio::ChunkSource& in, Output& out) { return Inflater(in, out).run(); }

}  // namespace pubcore::zipcodec
