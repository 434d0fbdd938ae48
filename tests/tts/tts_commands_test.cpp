#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/app/commands.h"
#include "stand_in_voice.h"
#include "tts/tts_commands.h"

namespace fs = std::filesystem;
using namespace brindal;

namespace {

// Runs one command through the real dispatcher; tasks run on a thread of
// their own and replies come back here.
pubcore::Result<Answer> invoke(const std::string& name, Json args, std::vector<Json>* events = nullptr) {
    static bool registered = [] {
        register_tts_commands(tts_state());
        return true;
    }();
    (void)registered;
    std::promise<pubcore::Result<Answer>> answer;
    DispatchHost host;
    host.emit = [events](const std::string&, const Json& payload) {
        if (events) events->push_back(payload);
    };
    host.run_task = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    host.post_to_main = [](std::function<void()> fn) { fn(); };
    bool known = dispatch(name, Payload{std::move(args)},
                          [&](pubcore::Result<Answer> r) { answer.set_value(std::move(r)); }, host);
    if (!known) return pubcore::fail("not dispatched: " + name);
    return answer.get_future().get();
}

TEST(TtsCommands, BodiesAreRegisteredAndAnswerAsTheTableSays) {
    ttstest::TempHome home;
    auto list = invoke("tts_list_voices", Json::object());
    ASSERT_TRUE(list.ok()) << list.error();
    const Json& voices = std::get<Json>(*list);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]["id"], "supertonic3");

    auto unknown = invoke("tts_install_voice", Json{{"id", "Supertonic3"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown voice id: Supertonic3");

    // No digests are configured: the install is refused before any download.
    auto refused = invoke("tts_install_voice", Json{{"id", "supertonic3"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("no expected sha256 configured for duration_predictor.onnx", 0), 0u)
        << refused.error();
    EXPECT_FALSE(fs::exists(home.voices()));

    auto not_installed = invoke("tts_synthesize", Json{{"id", "supertonic3"}, {"text", "Hi"}, {"speed", 1}, {"lang", "en"}});
    ASSERT_FALSE(not_installed.ok());
    EXPECT_EQ(not_installed.error(), "voice not installed: supertonic3");

    ttstest::make_stand_in_voice(home.voices() / "supertonic-3");
    auto wav = invoke("tts_synthesize", Json{{"id", "supertonic3"}, {"text", "Hi"}, {"speed", 1.0}, {"lang", "en-US"}});
    ASSERT_TRUE(wav.ok()) << wav.error();
    ASSERT_TRUE(std::holds_alternative<RawBytes>(*wav));
    auto parsed = ttstest::parse_wav(std::get<RawBytes>(*wav).bytes);
    ASSERT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.samples.size(), 96u);

    auto removed = invoke("tts_remove_voice", Json{{"id", "supertonic3"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(std::get<Json>(*removed), Json(nullptr));
    EXPECT_FALSE(fs::exists(home.voices() / "supertonic-3"));
}

}  // namespace
