/*
 * Runs the voice commands through the application's dispatcher as the app would: list, install
 * from a local HTTP server, synthesise and remove, all inside a temporary home. invoke registers
 * the commands once and gives the dispatcher a host whose tasks run on detached threads. It then
 * blocks on a promise until the reply arrives.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>

#include "lib/app/commands.h"
#include "stand_in_voice.h"
#include "tts/tts_commands.h"
#include "tts/voices_dir.h"

namespace fs = std::filesystem;
using namespace brindal;

namespace {

// Runs one command through the real dispatcher; tasks run on a thread of
// their own and replies come back here.
pubcore::Result<Answer> invoke(const std::string& name, Json args, std::vector<Json>* events = nullptr) {
    // Registration happens once per process, through a static initializer.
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
    // Tasks run on detached threads and main-thread posts run inline, so the reply can come from
    // the task thread; the promise carries it back to this thread.
    host.run_task = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    host.post_to_main = [](std::function<void()> fn) { fn(); };
    bool known = dispatch(name, Payload{std::move(args)},
                          [&](pubcore::Result<Answer> r) { answer.set_value(std::move(r)); }, host);
    // An unknown command never calls the reply, so waiting on the future would block forever;
    // invoke fails at once instead.
    if (!known) return pubcore::fail("not dispatched: " + name);
    return answer.get_future().get();
}

TEST(TtsCommands, BodiesAreRegisteredAndAnswerAsTheTableSays) {
    ttstest::TempHome home;
    auto list = invoke("tts_list_voices", Json::object());
    ASSERT_TRUE(list.ok()) << list.error();
    // With nothing installed, the catalogue still lists its one voice.
    const Json& voices = std::get<Json>(*list);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]["id"], "supertonic3");

    auto unknown = invoke("tts_install_voice", Json{{"id", "Supertonic3"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown voice id: Supertonic3");

    auto not_installed = invoke("tts_synthesize", Json{{"id", "supertonic3"}, {"text", "Hi"}, {"speed", 1}, {"lang", "en"}});
    ASSERT_FALSE(not_installed.ok());
    EXPECT_EQ(not_installed.error(), "voice not installed: supertonic3");

    // The stand-in voice's files under the catalogue's paths on a loopback
    // host; "voices.json" names only that host, no digests.
    testsupport::TempDir made;
    ttstest::make_stand_in_voice(made / "voice");
    httplib::Server server;
    // Every file under the catalogue's path is served by its file name alone from the generated
    // voice, and any name the generator did not make answers 404.
    server.Get(R"(/Supertone/supertonic-3/resolve/main/.+)", [&](const httplib::Request& req, httplib::Response& res) {
        const fs::path file = made / "voice" / fs::path(req.path).filename();
        if (!fs::is_regular_file(file)) {
            res.status = 404;
            return;
        }
        res.set_content(testsupport::read_file(file), "application/octet-stream");
    });
    // The system picks the port, and the loop waits until the server runs before its address is
    // written into voices.json.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    testsupport::write_file(home.config() / "voices.json",
                            R"({"base_url": "http://127.0.0.1:)" + std::to_string(port) + R"("})");

    std::vector<Json> events;
    auto installed = invoke("tts_install_voice", Json{{"id", "supertonic3"}}, &events);
    // The server is stopped as soon as installation ends, since nothing afterwards downloads.
    server.stop();
    serving.join();
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["phase"], "done");
    // Installation leaves a SHA256SUMS file beside the downloaded files.
    EXPECT_TRUE(fs::is_regular_file(home.voices() / "supertonic-3" / "SHA256SUMS"));
    list = invoke("tts_list_voices", Json::object());
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(std::get<Json>(*list)[0]["installed"], true);
    // diskBytes equals dir_size of the installed folder, digests file included.
    EXPECT_EQ(std::get<Json>(*list)[0]["diskBytes"], tts::dir_size(home.voices() / "supertonic-3"));

    // The engine loads from the installed folder, digests file and all.
    auto wav = invoke("tts_synthesize", Json{{"id", "supertonic3"}, {"text", "Hi"}, {"speed", 1.0}, {"lang", "en-US"}});
    ASSERT_TRUE(wav.ok()) << wav.error();
    ASSERT_TRUE(std::holds_alternative<RawBytes>(*wav));
    auto parsed = ttstest::parse_wav(std::get<RawBytes>(*wav).bytes);
    ASSERT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.samples.size(), 96u);

    auto removed = invoke("tts_remove_voice", Json{{"id", "supertonic3"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    // Removal answers JSON null and deletes the whole voice folder.
    EXPECT_EQ(std::get<Json>(*removed), Json(nullptr));
    EXPECT_FALSE(fs::exists(home.voices() / "supertonic-3"));
}

}  // namespace
