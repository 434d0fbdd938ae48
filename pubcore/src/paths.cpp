/*
 * Turns hrefs into archive entry names: percent-decoding, replacing invalid UTF-8 with U+FFFD,
 * joining a relative href onto a folder while resolving "." and "..", and taking a path's folder.
 * zip_entry_path chains these steps in order: it cuts the query and fragment, decodes, then
 * repairs, so its result is always valid UTF-8.
 */
#include "pubcore/paths.h"

#include <vector>

namespace pubcore {

namespace {

// Returns -1 for anything that is not a hex digit, so callers must test both digits before
// decoding.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one;
// `bad` is then the length of the maximal ill-formed prefix (at least 1), so
// each such prefix becomes exactly one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
    // need counts the continuation bytes. lo and hi narrow only the first of them, which rules out
    // overlong forms after E0 and F0, surrogates after ED, and code points past U+10FFFF after F4.
    // The lead bytes C0, C1 and F5 and above return 0 with bad left at 1.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    for (size_t k = 1; k <= need; ++k) {
        // A sequence cut off by the end of the text is ill-formed, and bad covers the valid prefix
        // seen so far. For example, E2 82 at the very end gives one U+FFFD for both bytes.
        if (i + k >= s.size()) return 0;
        unsigned char x = b(i + k);
        unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        if (x < l || x > h) return 0;
        bad = k + 1;
    }
    return need + 1;
}

}  // namespace

// Each maximal ill-formed prefix becomes one U+FFFD, and the scan resumes after it. So a lone
// continuation byte and a truncated three-byte sequence each give exactly one replacement.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t bad = 1;
        size_t n = utf8_sequence(bytes, i, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two more characters follow and both are hex digits; otherwise
        // it is copied as is, so "%zz" and a trailing "%4" stay literal. Decoded bytes may take
        // any value, including NUL or bytes that are not valid UTF-8.
        if (text[i] == '%' && i + 2 < text.size()) {
            int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
            if (h >= 0 && l >= 0) {
                out.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string zip_entry_path(std::string_view href) {
    // The query and fragment are cut before decoding, so an encoded "%23" stays part of the name.
    size_t cut = href.find_first_of("?#");
    if (cut != std::string_view::npos) href = href.substr(0, cut);
    return utf8_lossy(percent_decode(href));
}

std::string join_normalize(std::string_view base_dir, std::string_view href) {
    std::vector<std::string_view> segments;
    auto split = [](std::string_view s, auto&& take) {
        size_t start = 0;
        while (true) {
            size_t slash = s.find('/', start);
            take(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    };
    // Base segments are kept as written, empty ones included; only the href's segments are
    // resolved. A ".." in the href also pops base segments and stops at the top: "a" joined with
    // "../../b" gives "b".
    if (!base_dir.empty()) split(base_dir, [&](std::string_view seg) { segments.push_back(seg); });
    split(href, [&](std::string_view seg) {
        if (seg.empty() || seg == ".") return;
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            return;
        }
        segments.push_back(seg);
    });
    std::string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i) out.push_back('/');
        out.append(segments[i]);
    }
    return out;
}

std::string dir_of(std::string_view path) {
    size_t slash = path.rfind('/');
    // A path with no slash, or whose only slash is the leading one, has an empty folder: "/x"
    // gives "", while "a/b/c" gives "a/b".
    if (slash == std::string_view::npos || slash == 0) return {};
    return std::string(path.substr(0, slash));
}

}  // namespace pubcore
