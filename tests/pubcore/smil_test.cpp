#include <gtest/gtest.h>

#include "pubcore/formats.h"

namespace {

using pubcore::smil_targets;

const std::string kSmil =
    "<?xml version=\"1.0\"?>"
    "<!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL 1.0//EN\" \"http://www.w3.org/TR/REC-SMIL/SMIL10.dtd\">"
    "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><body><seq>"
    "<par id=\"p1\"><text id=\"t1\" src=\"../text/a.html#s1\"/><audio src=\"../audio/one.mp3\" clip-begin=\"npt=0s\"/></par>"
    "<par id=\"p2\"><text id=\"t2\" src=\"../text/b.html#s2\"/><audio src=\"../audio/two.mp3\"/></par>"
    "<par id=\"p3\"><audio src=\"../audio/one.mp3\"/></par>"
    "</seq></body></smil>";

}  // namespace

TEST(Smil, FragmentChoosesTheTextTarget) {
    struct Case {
        std::optional<std::string_view> fragment;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {std::nullopt, "book/text/a.html#s1"},  // first text element of the document
        {"p2", "book/text/b.html#s2"},          // a par: its first text element
        {"t2", "book/text/b.html#s2"},          // the text element itself
        {"nothing", "book/text/a.html#s1"},     // unknown id: the whole document
        {"p3", std::nullopt},                   // a par without text element
    };
    for (const auto& c : cases) {
        auto t = smil_targets(kSmil, "book/smil", c.fragment);
        EXPECT_EQ(t.text, c.text) << (c.fragment ? *c.fragment : "(none)");
        // Audio always comes from the whole file, in order, duplicates kept.
        EXPECT_EQ(t.audio, (std::vector<std::string>{"book/audio/one.mp3", "book/audio/two.mp3",
                                                     "book/audio/one.mp3"}));
    }
}

TEST(Smil, TextWithoutSourceOrFragmentAndRootFolder) {
    // The first text element decides, even when it has no src.
    auto none = smil_targets("<smil><text/><text src=\"a.html\"/></smil>", "", std::nullopt);
    EXPECT_EQ(none.text, std::nullopt);

    auto plain = smil_targets("<smil><par><text src=\"./a.html\"/><audio/></par></smil>", "", std::nullopt);
    EXPECT_EQ(plain.text, "a.html");
    EXPECT_TRUE(plain.audio.empty());

    // Names are matched by local name, whatever the prefix.
    auto prefixed = smil_targets("<s:smil xmlns:s=\"urn:s\"><s:text s:src=\"x.html#f\"/></s:smil>", "d", "f");
    EXPECT_EQ(prefixed.text, "d/x.html#f");
}

TEST(Smil, BrokenSmilPointsAtNothing) {
    auto t = smil_targets("<smil><par><text src=\"a.html\">", "", std::nullopt);
    EXPECT_EQ(t.text, std::nullopt);
    EXPECT_TRUE(t.audio.empty());
}

TEST(Smil, PushUniqueAndAudioReadingOrder) {
    pubcore::UniquePaths paths;
    for (const char* s : {"b.mp3", "a.MP3", "b.mp3", "c.wav"}) pubcore::push_unique(paths, s);
    const auto& list = paths.list;
    EXPECT_EQ(list, (std::vector<std::string>{"b.mp3", "a.MP3", "c.wav"}));
    EXPECT_EQ(pubcore::audio_reading_order(list),
              nlohmann::json::parse(R"([{"href":"b.mp3","type":"audio/mpeg"},
                                         {"href":"a.MP3","type":"application/octet-stream"},
                                         {"href":"c.wav","type":"audio/wav"}])"));
}

TEST(Smil, AnIdNamesTheFirstElementCarryingIt) {
    // The outer par claims the id before the text inside it; a repeated id
    // further on changes nothing.
    const std::string doc =
        "<smil><par id=\"x\"><text src=\"a.html#1\"/><par id=\"y\"><text id=\"x\" src=\"b.html#2\"/></par></par>"
        "<par id=\"y\"><text src=\"c.html#3\"/></par><text id=\"z\"/></smil>";
    EXPECT_EQ(smil_targets(doc, "", "x").text, "a.html#1");
    EXPECT_EQ(smil_targets(doc, "", "y").text, "b.html#2");
    EXPECT_EQ(smil_targets(doc, "", "z").text, std::nullopt);
    auto index = pubcore::index_smil(doc, "");
    EXPECT_EQ(index.text_target(std::nullopt), "a.html#1");
    EXPECT_EQ(index.text_target("missing"), "a.html#1");
}
