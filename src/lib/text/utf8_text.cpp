/*
 * Turns outside bytes into valid UTF-8 and code points, encodes code points back, and splits
 * form-encoded queries. valid_sequence is the single decoder: utf8_lossy and utf8_code_points both
 * walk the text with it and, on an invalid sequence, emit one U+FFFD and move on by a single byte.
 * form_pairs percent-decodes through pubcore and then passes each part through utf8_lossy.
 */
#include "lib/text/utf8_text.h"

#include "pubcore/paths.h"

namespace brindal {

namespace {

// Length of the valid sequence starting at s[i], or 0 when it is invalid.
size_t valid_sequence(std::string_view s, size_t i, char32_t* out) {
    // Reads byte k as unsigned so the range tests below hold where char is signed.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    size_t len;
    char32_t cp, min;
    // The lead byte fixes the length and the payload bits it keeps; bytes 80 to C1 and F5 to FF
    // never start a sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // min rejects overlong forms, e.g. E0 80 80 decodes to 0, below 0x800; the other tests reject
    // values past U+10FFFF and surrogates. For C3 A9: cp starts at 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *out = cp;
    return len;
}

}  // namespace

std::string utf8_encode(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = valid_sequence(s, i, &cp);
        // A lone C3 at the end gives one U+FFFD; E2 82 at the end gives two, since 82 alone is
        // then invalid too.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::vector<char32_t> utf8_code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = valid_sequence(s, i, &cp);
        if (n == 0) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(cp);
            i += n;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    auto decode = [](std::string_view part) {
        std::string plus(part);
        for (char& c : plus)
            if (c == '+') c = ' ';
        return utf8_lossy(pubcore::percent_decode(plus));
    };
    size_t start = 0;
    // The <= lets the piece after the last "&" be read. Empty pieces add nothing, so "a=1&&b"
    // gives ("a","1") and ("b",""), and an empty query gives no pairs.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            // Split at the first "=" only: "a=b=c" gives key "a" and value "b=c".
            size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(decode(piece), "");
            else
                out.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace brindal
