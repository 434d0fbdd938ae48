#include "lib/net/cache_name.h"

#include <unicode/uchar.h>

#include "lib/serve/book_key.h"
#include "lib/text/utf8_text.h"
#include "pubcore/paths.h"

namespace brindal {

namespace {

// Alphabetic or numeric in the Unicode sense. Alphabetic is the derived
// property (letters, letter numbers and Other_Alphabetic, which holds the
// vowel signs of Indic and Southeast Asian scripts and Arabic and Hebrew
// points): general categories alone would cut "हिन्दी" down to its
// consonants. Numeric is the three number categories.
bool alphabetic_or_numeric(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (u_isUAlphabetic(c)) return true;
    switch (u_charType(c)) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return true;
        default: return false;
    }
}

void strip_suffix_repeatedly(std::string& s, std::string_view suffix) {
    while (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
        s.resize(s.size() - suffix.size());
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string cache_name(std::string_view text, size_t limit) {
    std::string out;
    size_t kept = 0;
    for (char32_t cp : utf8_code_points(text)) {
        if (kept == limit) break;
        if (cp == '-' || cp == '.' || cp == '_' || alphabetic_or_numeric(cp)) {
            out += utf8_encode(cp);
            ++kept;
        }
    }
    return out;
}

std::string download_name_part(std::string_view url) {
    std::string s(url);
    strip_suffix_repeatedly(s, "/file");
    while (!s.empty() && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    last = utf8_lossy(pubcore::percent_decode(last));
    strip_suffix_repeatedly(last, ".epub");
    std::string name = cache_name(last, 40);
    return name.empty() ? "book" : name;
}

std::string download_key(std::string_view url, const std::optional<std::string>& sha) {
    if (sha && sha->size() >= 16) {
        bool hex = true;
        for (char c : *sha) hex = hex && is_hex(c);
        if (hex) {
            std::string lower = *sha;
            for (char& c : lower)
                if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
            return lower;
        }
    }
    return sha256_hex(url);
}

std::string download_file_name(std::string_view url, const std::optional<std::string>& sha) {
    return download_name_part(url) + "-" + download_key(url, sha).substr(0, 16) + ".epub";
}

std::string partial_file_name(std::string_view url, const std::optional<std::string>& sha) {
    return download_name_part(url) + "-" + download_key(url, sha).substr(0, 16) + ".part";
}

}  // namespace brindal
