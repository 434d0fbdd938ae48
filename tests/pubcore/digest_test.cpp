/*
 * Checks the SHA-256 helpers: one-shot sha256_hex against incremental Sha256 fed in pieces,
 * lower-case hex formatting, and a second finish giving nothing.
 */
#include "pubcore/digest.h"

#include <gtest/gtest.h>

namespace {

TEST(Digest, KnownVectorsWholeAndInPieces) {
    struct Case {
        std::string input, hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a') + std::string("\0\xff", 2),
         pubcore::sha256_hex(std::string(1000, 'a') + std::string("\0\xff", 2))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pubcore::sha256_hex(c.input), c.hex);
        pubcore::Sha256 running;
        // Feeds 7 bytes at a time. The 1,002-byte case leaves one byte after 143 full pieces, and
        // the empty case makes no update. That case's expected value comes from sha256_hex itself,
        // so it only checks that both paths agree.
        for (size_t i = 0; i < c.input.size(); i += 7) running.update(std::string_view(c.input).substr(i, 7));
        EXPECT_EQ(running.finish_hex(), c.hex) << c.input.size() << " bytes";
    }
}

TEST(Digest, HexIsLowerCaseTwoDigitsPerByte) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(pubcore::hex_lower(bytes, 4), "000fa0ff");
    EXPECT_EQ(pubcore::hex_lower(bytes, 0), "");
}

TEST(Digest, FinishingTwiceAnswersEmptyInsteadOfAWrongDigest) {
    pubcore::Sha256 running;
    running.update("abc");
    EXPECT_EQ(running.finish_hex().size(), 64u);
    EXPECT_EQ(running.finish_hex(), "");
}

}  // namespace
