// Reading the page's command messages: their shape, and a nesting bound that
// holds however deep a hostile message goes.
#include <gtest/gtest.h>

#include "lib/app/command_message.h"

using namespace brindal;

namespace {

const std::string kShapeError = "invalid message: expected {\"cmd\": string, \"args\": object}";
const std::string kDepthError = "invalid message: arrays and objects nested deeper than 64 levels";

// A message whose args hold `levels` arrays, one inside the other.
std::string nested_args(int levels) {
    return R"({"cmd":"library_list","args":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

std::string outcome(const std::string& text) {
    auto r = parse_command_message(text);
    return r ? "ok " + r->cmd + " " + r->args.dump() : r.error();
}

}  // namespace

TEST(CommandMessage, ShapesAndTheirAnswers) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"cmd":"open_epub","args":{"path":"/b/x.epub"}})", R"(ok open_epub {"path":"/b/x.epub"})"},
        {R"({"cmd":"library_list"})", "ok library_list {}"},
        // The table's own check answers for args of the wrong kind.
        {R"({"cmd":"library_list","args":[1]})", "ok library_list [1]"},
        {R"({"args":{}})", kShapeError},
        {R"({"cmd":7})", kShapeError},
        {R"(["cmd"])", kShapeError},
        {R"({"cmd":"x",)", kShapeError},
        {"", kShapeError},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(CommandMessage, NestingIsBoundedAtSixtyFourLevels) {
    // The message is the first level, args the second.
    EXPECT_EQ(outcome(nested_args(63)).substr(0, 15), "ok library_list");
    for (int levels : {64, 1000, 100000, 1000000}) EXPECT_EQ(outcome(nested_args(levels)), kDepthError) << levels;
    // Objects count as arrays do, wherever they sit.
    std::string objects = R"({"cmd":"x","args":{"a":[)";
    for (int i = 0; i < 70; ++i) objects += R"({"k":)";
    objects += "1" + std::string(70, '}') + "]}}";
    EXPECT_EQ(outcome(objects), kDepthError);
}

TEST(CommandMessage, ADeepMessageThatIsAlsoMalformedIsNamedForItsDepth) {
    EXPECT_EQ(outcome(R"({"cmd":"x","args":)" + std::string(200000, '[')), kDepthError);
}
