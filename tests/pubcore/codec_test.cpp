/*
 * Tests the strict base64 decoder against the encoder, the Base64Codec wrapper and the reading of
 * an encryption.xml into a map from entry path to algorithm. Decoding must round-trip through
 * base64_encode, and each refusal must carry a specific reason. parse_encryption_xml lists every
 * entry it can read. protection_entries gives the same map without font embedding entries, and
 * both return nothing for text that does not parse.
 */
#include <gtest/gtest.h>

#include "pubcore/codec.h"

namespace {

TEST(Base64Strict, DecodesPaddedTextAndRoundTrips) {
    // The rows cover two, one and no padding characters, both non-alphanumeric alphabet characters
    // and a zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"}, {"AA==", std::string(1, '\0')},
    };
    // Each decoded row is also re-encoded, so the encoder must pad exactly as the input text does.
    for (const auto& [text, bytes] : cases) {
        auto got = pubcore::base64_decode_strict(text);
        ASSERT_TRUE(got.ok()) << text << ": " << got.error();
        EXPECT_EQ(*got, bytes) << text;
        EXPECT_EQ(pubcore::base64_encode(bytes), text);
    }
    // All 256 byte values survive an encode and strict decode.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(*pubcore::base64_decode_strict(pubcore::base64_encode(all)), all);
}

TEST(Base64Strict, RefusesWhatTheStrictRuleRejects) {
    // A length that is not a multiple of 4 is reported before any bad byte. The nine-character
    // text with a newline fails on length, while the eight-character one reaches the newline at
    // offset 4. "Zh==" and "Zm9=" differ from valid text only in bits that decoding would discard,
    // and are refused for that reason.
    const std::pair<std::string, std::string> cases[] = {
        {"Zg", "invalid length 2"},                  // missing padding
        {"Zm9", "invalid length 3"},
        {"Zm9v\nYmFy", "invalid length 9"},          // a line break
        {"Zm9v\nYmF", "invalid byte 0x0a at offset 4"},
        {"Zm9 ", "invalid byte 0x20 at offset 3"},   // white space
        {"Zm9v-_==", "invalid byte 0x2d at offset 4"},  // URL-safe alphabet
        {"Zh==", "non-zero trailing bits"},         // spare bits set
        {"Zm9=", "non-zero trailing bits"},
        {"Z===", "invalid padding at offset 1"},
        {"Zg=a", "invalid padding at offset 2"},
        {"Zg==Zg==", "invalid padding at offset 2"},  // pad before the end
        {"====", "invalid padding at offset 0"},
    };
    // Only a substring of the error is checked, so added context around the reason still passes.
    for (const auto& [text, description] : cases) {
        auto got = pubcore::base64_decode_strict(text);
        ASSERT_FALSE(got.ok()) << text;
        EXPECT_NE(got.error().find(description), std::string::npos) << text << " -> " << got.error();
    }
}

// Decryption succeeds whether a key string or nullopt is passed. A failure keeps the strict
// decoder's reason after a fixed prefix.
TEST(Base64Codec, IgnoresTheKeyAndPrefixesFailures) {
    pubcore::Base64Codec codec;
    EXPECT_EQ(*codec.decrypt(std::string("key"), "aGk="), "hi");
    auto bad = codec.decrypt(std::nullopt, "aGk");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "base64 복호화 실패: invalid length 3 (not a multiple of 4)");
}

}  // namespace

namespace {

// The entries test the matching rules. The aes entry uses attributes in another namespace and is
// still found, while the x:EncryptedData element is not. The no-algorithm entry's first
// EncryptionMethod lacks Algorithm, and the second one does not rescue it. The first URI is
// percent-decoded and loses its fragment.
constexpr const char* kEncryptionXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container"
            xmlns:enc="http://www.w3.org/2001/04/xmlenc#"
            xmlns:x="urn:other">
  <enc:EncryptedData>
    <enc:EncryptionMethod Algorithm="urn:x-brindalvoke:base64"/>
    <enc:CipherData><enc:CipherReference URI="OEBPS/Text/ch%201.xhtml#frag"/></enc:CipherData>
  </enc:EncryptedData>
  <EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#">
    <EncryptionMethod x:Algorithm="http://www.w3.org/2001/04/xmlenc#aes256-cbc"/>
    <CipherData><CipherReference x:URI="OEBPS/secret.xhtml"/></CipherData>
  </EncryptedData>
  <enc:EncryptedData>
    <enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/>
    <enc:CipherData><enc:CipherReference URI="OEBPS/fonts/a.otf"/></enc:CipherData>
  </enc:EncryptedData>
  <enc:EncryptedData>
    <enc:EncryptionMethod/>
    <enc:EncryptionMethod Algorithm="urn:x-brindalvoke:base64"/>
    <enc:CipherData><enc:CipherReference URI="no-algorithm.xhtml"/></enc:CipherData>
  </enc:EncryptedData>
  <x:EncryptedData>
    <enc:EncryptionMethod Algorithm="urn:x-brindalvoke:base64"/>
    <enc:CipherData><enc:CipherReference URI="wrong-namespace.xhtml"/></enc:CipherData>
  </x:EncryptedData>
  <enc:EncryptedData>
    <enc:EncryptionMethod Algorithm="urn:x-brindalvoke:base64"/>
    <enc:CipherData><enc:CipherReference URI="/rooted.css"/></enc:CipherData>
  </enc:EncryptedData>
</encryption>)";

TEST(EncryptionXml, FindsAttributesByLocalNameInTheXmlEncNamespace) {
    auto all = pubcore::parse_encryption_xml(kEncryptionXml);
    const pubcore::CodedEntries expected = {
        {"OEBPS/Text/ch 1.xhtml", "urn:x-brindalvoke:base64"},
        {"OEBPS/secret.xhtml", "http://www.w3.org/2001/04/xmlenc#aes256-cbc"},
        {"OEBPS/fonts/a.otf", "http://www.idpf.org/2008/embedding"},
        {"/rooted.css", "urn:x-brindalvoke:base64"},
    };
    // Four entries are expected: no-algorithm.xhtml and wrong-namespace.xhtml are absent, and
    // "/rooted.css" keeps its leading slash.
    EXPECT_EQ(all, expected);
}

// Of the four parsed entries, only the font embedding one is dropped, leaving three.
TEST(EncryptionXml, ProtectionEntriesDropFontObfuscation) {
    auto kept = pubcore::protection_entries(kEncryptionXml);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.count("OEBPS/fonts/a.otf"), 0u);
    EXPECT_EQ(kept.at("OEBPS/secret.xhtml"), pubcore::kAes256CbcAlgorithm);
}

// The CipherReference here has no CipherData around it and is still read. The map keeps one
// algorithm per path, taken from the last element.
TEST(EncryptionXml, LaterEntryForTheSamePathWins) {
    auto all = pubcore::parse_encryption_xml(R"(<encryption xmlns:e="http://www.w3.org/2001/04/xmlenc#">
      <e:EncryptedData><e:EncryptionMethod Algorithm="first"/><e:CipherReference URI="a.css"/></e:EncryptedData>
      <e:EncryptedData><e:EncryptionMethod Algorithm="second"/><e:CipherReference URI="a.css"/></e:EncryptedData>
    </encryption>)");
    EXPECT_EQ(all.at("a.css"), "second");
}

// Empty, unclosed, non-XML text and an undefined entity all give an empty map from both functions.
TEST(EncryptionXml, UnreadableFileListsNothing) {
    for (const char* text : {"", "<encryption>", "not xml at all",
                             "<encryption xmlns:e=\"http://www.w3.org/2001/04/xmlenc#\">&undefined;</encryption>"}) {
        EXPECT_TRUE(pubcore::parse_encryption_xml(text).empty()) << text;
        EXPECT_TRUE(pubcore::protection_entries(text).empty()) << text;
    }
}

}  // namespace
