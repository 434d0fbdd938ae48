/*
 * Prepares text for the speech models in UTF-32, so every length and position counts code points.
 * lang_tag picks a tag from the first two letters of a language name. chunk_text cuts a long text
 * into trimmed pieces, preferring to cut after a comma, then after a blank. preprocess_text
 * decomposes, drops emoji and a few symbols, rewrites punctuation, closes gaps before punctuation,
 * collapses blanks, adds a final full stop and wraps the result in tag markers. The functions
 * share only constant tables.
 */
#include "supertonic/text_prep.h"

#include <algorithm>
#include <array>

#include "supertonic/unicode.h"

namespace brindal::supertonic {

namespace {

// The exact, case-sensitive tags preprocess_text accepts.
constexpr std::array<std::string_view, 32> kSupportedTags = {
    "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
    "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};

bool is_removed(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    // Inclusive ranges; together with the two single code points below, every match is erased
    // before the replacements run.
    static constexpr Range kRanges[] = {
        {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F700, 0x1F7FF}, {0x1F800, 0x1F9FF},
        {0x1FA00, 0x1FAFF}, {0x2600, 0x26FF},   {0x2700, 0x27BF},   {0x1F1E6, 0x1F1FF},
    };
    if (c == 0x5C || c == 0xA9) return true;
    for (auto r : kRanges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool is_comma_like(char32_t c) { return c == U',' || c == 0x3001 || c == 0xFF0C; }

// A text ending in any of these gets no added full stop in preprocess_text.
bool is_closing(char32_t c) {
    static constexpr char32_t kClosing[] = {
        U'.',   U'!',   U'?',   U';',   U':',   U',',   U'\'',  U'"',   0x201C, 0x201D, 0x2018, 0x2019,
        U')',   U']',   U'}',   0x2026, 0x3002, 0x300D, 0x300F, 0x3011, 0x3009, 0x300B, 0x203A, 0x00BB};
    return std::find(std::begin(kClosing), std::end(kClosing), c) != std::end(kClosing);
}

// Replaces every non-overlapping occurrence, scanning from the start.
void replace_all(std::u32string& text, std::u32string_view from, std::u32string_view to) {
    if (text.find(from) == std::u32string::npos) return;
    std::u32string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(from, pos);
        if (hit == std::u32string::npos) break;
        out.append(text, pos, hit - pos);
        out.append(to);
        // Scanning resumes past the match, so text produced by a replacement is not scanned again:
        // "aaa" with "aa" to "a" gives "aa" in one pass.
        pos = hit + from.size();
    }
    out.append(text, pos, std::u32string::npos);
    text = std::move(out);
}

// Passes repeat until no match is left; each caller's replacement is shorter than its pattern, so
// every pass shortens the text.
void replace_until_gone(std::u32string& text, std::u32string_view from, std::u32string_view to) {
    while (text.find(from) != std::u32string::npos) replace_all(text, from, to);
}

std::u32string trim_blanks(std::u32string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return std::u32string(s.substr(b, e - b));
}

}  // namespace

// Only the first two characters count, so "Korean" and "ko-KR" both give "ko", and a one-character
// name gives "en".
std::string lang_tag(std::string_view lang) {
    if (lang.size() >= 2) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(lang[0]) == 'k' && lower(lang[1]) == 'o') return "ko";
    }
    return "en";
}

std::vector<std::string> chunk_text(std::string_view text, size_t max_chars) {
    // A zero limit would leave the window empty and the loop stuck, so it becomes one.
    if (max_chars == 0) max_chars = 1;
    std::u32string chars = utf8_to_u32(text);
    // A short text comes back as given, untrimmed, even when it is empty or all blanks.
    if (chars.size() <= max_chars) return {std::string(text)};

    std::vector<std::string> chunks;
    auto add = [&](std::u32string_view piece) {
        auto trimmed = trim_blanks(piece);
        if (!trimmed.empty()) chunks.push_back(u32_to_utf8(trimmed));
    };
    size_t h = 0;
    while (chars.size() - h > max_chars) {
        size_t end = h + max_chars;
        size_t cut = end;
        size_t comma = std::u32string::npos, blank = std::u32string::npos;
        // Records the last comma-like and last blank position in the window; a comma wins even
        // when a blank follows it.
        for (size_t i = h; i < end; ++i) {
            if (is_comma_like(chars[i])) comma = i;
            if (is_blank(chars[i])) blank = i;
        }
        // The cut falls after the separator, which stays in the left piece; with neither one the
        // cut is hard at max_chars. With max_chars 10, "hello world again" becomes "hello",
        // "world", "again".
        if (comma != std::u32string::npos)
            cut = comma + 1;
        else if (blank != std::u32string::npos)
            cut = blank + 1;
        // Pieces that are empty after trimming are dropped.
        add(std::u32string_view(chars).substr(h, cut - h));
        h = cut;
    }
    add(std::u32string_view(chars).substr(h));
    return chunks;
}

pubcore::Result<std::string> preprocess_text(std::string_view text, std::string_view tag) {
    if (std::find(kSupportedTags.begin(), kSupportedTags.end(), tag) == kSupportedTags.end())
        return pubcore::fail("unsupported language tag: " + std::string(tag));

    // Decomposing first makes the removal and replacement tables match base characters rather than
    // composed or compatibility forms.
    std::u32string s = nfkd(utf8_to_u32(text));
    s.erase(std::remove_if(s.begin(), s.end(), is_removed), s.end());

    static const std::pair<std::u32string_view, std::u32string_view> kReplacements[] = {
        {U"\u2013", U"-"},  {U"\u2011", U"-"},  {U"\u2014", U"-"},  {U"_", U" "},
        {U"\u201C", U"\""}, {U"\u201D", U"\""}, {U"\u2018", U"'"},  {U"\u2019", U"'"},
        {U"\u00B4", U"'"},  {U"`", U"'"},       {U"[", U" "},       {U"]", U" "},
        {U"|", U" "},       {U"/", U" "},       {U"#", U" "},       {U"\u2192", U" "},
        {U"\u2190", U" "},  {U"@", U" at "},    {U"e.g.,", U"for example, "},
        {U"i.e.,", U"that is, "},
    };
    // Each pair is applied once over the whole text, in table order, before the gaps before
    // punctuation are closed.
    for (auto [from, to] : kReplacements) replace_all(s, from, to);

    // Removes ASCII spaces before each mark, repeating until none is left, so "a   ." becomes
    // "a.".
    for (char32_t p : {U',', U'.', U'!', U'?', U';', U':', U'\''}) {
        const char32_t pair[2] = {U' ', p};
        replace_until_gone(s, std::u32string_view(pair, 2), std::u32string_view(&p, 1));
    }
    replace_until_gone(s, U"\"\"", U"\"");
    replace_until_gone(s, U"''", U"'");

    // Splits on White_Space and joins with single spaces, so leading and trailing blanks vanish
    // and each run of blanks becomes one space.
    std::u32string joined;
    joined.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        if (i > start) {
            if (!joined.empty()) joined.push_back(U' ');
            joined.append(s, start, i - start);
        }
    }
    // An empty text stays empty, so the result is just the two tag markers.
    if (!joined.empty() && !is_closing(joined.back())) joined.push_back(U'.');

    std::string t(tag);
    return "<" + t + ">" + u32_to_utf8(joined) + "</" + t + ">";
}

}  // namespace brindal::supertonic
