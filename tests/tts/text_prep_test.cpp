/*
 * Checks the text side of synthesis on its own. lang_tag turns a locale into a tag, chunk_text
 * splits long text into pieces of at most a given number of characters, and preprocess_text
 * normalises a piece and wraps it in the tag. Tables of inputs with exact outputs pin each rule,
 * including blank, empty and invalid UTF-8 input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supertonic/text_prep.h"

using brindal::supertonic::chunk_text;
using brindal::supertonic::lang_tag;
using brindal::supertonic::preprocess_text;

// Only a case-insensitive "ko" at the very start makes Korean; a leading blank, a lone "k" or a
// Korean language name all give "en".
TEST(LangTag, OnlyAKoPrefixIsKorean) {
    for (const char* ko : {"ko-KR", "KO", "kor", "ko", "Ko_kr"}) EXPECT_EQ(lang_tag(ko), "ko") << ko;
    for (const char* en : {"k", "", "en-US", "ja-JP", " ko", "한국어"}) EXPECT_EQ(lang_tag(en), "en") << en;
}

TEST(ChunkText, Table) {
    struct Case {
        std::string text;
        size_t max;
        std::vector<std::string> chunks;
    };
    // A cut after a comma keeps the comma, a cut at a blank drops the blank, and with neither a
    // hard cut falls at max. For example, "ab cdefgh" splits at the blank, and then "cdefgh" is
    // cut into "cdefg" and "h".
    const std::vector<Case> cases = {
        {"abcdefgh", 5, {"abcde", "fgh"}},
        {"ab, cdefg", 5, {"ab,", "cdefg"}},
        {"ab cdefgh", 5, {"ab", "cdefg", "h"}},
        {"     ", 5, {"     "}},   // short enough: unchanged, even blank
        {"       ", 5, {}},        // longer and blank: nothing
        {"", 5, {""}},
        {"abc", 5, {"abc"}},
        // characters, not bytes: five Hangul syllables are 15 bytes
        {"가나다라마", 5, {"가나다라마"}},
        {"가나다라마바", 5, {"가나다라마", "바"}},
        {"가,나、다라마바", 5, {"가,나、", "다라마바"}},
        {"a\u3000bcdefg", 5, {"a", "bcdef", "g"}},  // U+3000 is a blank
    };
    for (const auto& c : cases) EXPECT_EQ(chunk_text(c.text, c.max), c.chunks) << c.text;
}

TEST(ChunkText, KoreanSentenceCutsAtLastCommaLikeOrBlankWithin120Characters) {
    auto hangul = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "가";
        return s;
    };
    // 130 characters, a full-width comma at 50 and an ideographic one at 100.
    std::string with_commas = hangul(49) + "，" + hangul(50) + "、" + hangul(29);
    // The ideographic comma is the last comma-like mark within the first 120 characters, so the
    // cut comes right after it and the full-width comma stays inside the first chunk.
    auto chunks = chunk_text(with_commas, 120);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], hangul(49) + "，" + hangul(50) + "、");
    EXPECT_EQ(chunks[1], hangul(29));

    // No comma-like character: cut after the last blank within the window.
    std::string with_blanks = hangul(60) + " " + hangul(50) + " " + hangul(18);
    // The second blank falls at character 112, inside the window, so the first chunk ends just
    // before it and the blank itself is dropped.
    chunks = chunk_text(with_blanks, 120);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], hangul(60) + " " + hangul(50));
    EXPECT_EQ(chunks[1], hangul(18));

    // Nothing to cut at: hard cut after exactly 120 characters.
    chunks = chunk_text(hangul(250), 120);
    // 250 characters become chunks of 120, 120 and 10.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], hangul(120));
    EXPECT_EQ(chunks[2], hangul(10));
}

TEST(PreprocessText, Table) {
    struct Case {
        std::string text, tag, expected;
    };
    // A full stop is added unless the text already ends in punctuation such as "!", "..." or a
    // quote, and blank input gives bare tags. Emoji, arrows and several symbols are removed, and a
    // blank before a quote goes with them.
    const std::vector<Case> cases = {
        {"Hello , world", "en", "<en>Hello, world.</en>"},
        {"Wait  ...", "en", "<en>Wait...</en>"},
        {"", "en", "<en></en>"},
        {"   ", "ko", "<ko></ko>"},
        {"It\u2019s", "en", "<en>It's.</en>"},
        {"say \u2018hi\u2019", "en", "<en>say'hi'</en>"},
        {"A_B@C", "en", "<en>A B at C.</en>"},
        {"e.g., this", "en", "<en>for example, this.</en>"},
        {"i.e., that", "en", "<en>that is, that.</en>"},
        {"smile \U0001F600 now", "en", "<en>smile now.</en>"},
        {"flag \U0001F1F0\U0001F1F7 \u2600 \u2764", "en", "<en>flag.</en>"},
        {"a\\b \u00A9 c", "en", "<en>ab c.</en>"},
        {"[x] | y / z # w", "en", "<en>x y z w.</en>"},
        {"a \u2192 b \u2190 c", "en", "<en>a b c.</en>"},
        {"\u201Cquoted\u201D", "en", "<en>\"quoted\"</en>"},
        {"\"\"\"x''", "en", "<en>\"x'</en>"},
        {"Bonjour", "fr", "<fr>Bonjour.</fr>"},
        {"done!", "en", "<en>done!</en>"},
        {"a\u2013b\u2014c", "en", "<en>a-b-c.</en>"},
        // NFKD comes first: U+2011 becomes U+2010, U+00B4 a blank and U+0301,
        // U+2026 three full stops, U+FF0C a plain comma.
        {"a\u2011b", "en", "<en>a\u2010b.</en>"},
        {"a\u00B4b", "en", "<en>a \u0301b.</en>"},
        {"wait\u2026", "en", "<en>wait...</en>"},
        {"a\uFF0Cb", "en", "<en>a,b.</en>"},
        {"\uFF21\uFF22", "en", "<en>AB.</en>"},
        // Hangul syllables come out as conjoining jamo.
        {"가", "ko", "<ko>\u1100\u1161.</ko>"},
        {"안녕하세요", "ko", "<ko>\u110B\u1161\u11AB\u1102\u1167\u11BC\u1112\u1161\u1109\u1166\u110B\u116D.</ko>"},
    };
    for (const auto& c : cases) {
        auto r = preprocess_text(c.text, c.tag);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

// Only the short lowercase tags on the list are accepted, so "EN" and a locale such as "en-US" are
// refused here.
TEST(PreprocessText, RefusesTagsOutsideTheList) {
    for (const char* tag : {"xx", "EN", "", "en-US"}) {
        auto r = preprocess_text("Hallo", tag);
        ASSERT_FALSE(r.ok()) << tag;
        EXPECT_EQ(r.error(), std::string("unsupported language tag: ") + tag);
    }
    for (const char* tag : {"ko", "ja", "na", "vi"}) EXPECT_TRUE(preprocess_text("x", tag).ok()) << tag;
}

// The single 0xFF byte becomes one U+FFFD, and then the usual full stop is added.
TEST(PreprocessText, InvalidUtf8BecomesReplacementCharacters) {
    auto r = preprocess_text(std::string("a\xff" "b"), "en");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "<en>a\uFFFDb.</en>");
}
