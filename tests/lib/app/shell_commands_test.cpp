// The command table's argument reading, error texts and dispatch threads.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "lib/app/commands.h"

using namespace brindal;

namespace {

// Looks the name up and dereferences it unchecked, so every name passed must be in the table;
// returns "ok" or the error text.
std::string args_error(const std::string& name, const Payload& payload) {
    auto r = read_args(*find_command(name), payload);
    return r ? "ok" : r.error();
}

}  // namespace

TEST(ShellCommands, TableHasEveryCommandWithItsThread) {
    std::vector<std::string> main_thread, tasks;
    // Splits the table by runs_on while keeping table order, so the comparisons below check order
    // as well as membership.
    for (const auto& c : command_table()) (c.runs_on == RunsOn::Main ? main_thread : tasks).emplace_back(c.name);
    EXPECT_EQ(main_thread, (std::vector<std::string>{"library_remove",
                                                     "annots_load", "annots_save", "annots_set_aside", "audio_base",
                                                     "wipe_app_data", "initial_deep_link",
                                                     "initial_page", "tts_list_voices"}));
    EXPECT_EQ(tasks, (std::vector<std::string>{"open_epub", "open_epub_url", "library_list", "library_open", "storage_room", "pick_publication", "pick_image", "upload_events",
                                               "tts_install_voice", "tts_remove_voice", "tts_synthesize"}));
    EXPECT_EQ(find_command("Open_epub"), nullptr);  // exact, case-sensitive
    EXPECT_EQ(command_not_found("nope"), "Command nope not found");
}

TEST(ShellCommands, ArgumentErrorTexts) {
    struct Case {
        const char* command;
        const char* args;
        std::string expected;
    };
    // For a string key each JSON kind gets its own wording: integers and floating points are told
    // apart, and 2.0 keeps its decimal point in the message. An array payload reads as one with
    // every key missing.
    const std::vector<Case> cases = {
        {"open_epub", "{}",
         "invalid args `path` for command `open_epub`: command open_epub missing required key path"},
        {"open_epub", "[]",
         "invalid args `path` for command `open_epub`: command open_epub missing required key path"},
        {"open_epub", R"({"path":5})",
         "invalid args `path` for command `open_epub`: invalid type: integer `5`, expected a string"},
        {"open_epub", R"({"path":-5})",
         "invalid args `path` for command `open_epub`: invalid type: integer `-5`, expected a string"},
        {"open_epub", R"({"path":1.5})",
         "invalid args `path` for command `open_epub`: invalid type: floating point `1.5`, expected a string"},
        {"open_epub", R"({"path":2.0})",
         "invalid args `path` for command `open_epub`: invalid type: floating point `2.0`, expected a string"},
        {"open_epub", R"({"path":true})",
         "invalid args `path` for command `open_epub`: invalid type: boolean `true`, expected a string"},
        {"open_epub", R"({"path":null})",
         "invalid args `path` for command `open_epub`: invalid type: null, expected a string"},
        {"open_epub", R"({"path":[]})",
         "invalid args `path` for command `open_epub`: invalid type: sequence, expected a string"},
        {"open_epub", R"({"path":{}})",
         "invalid args `path` for command `open_epub`: invalid type: map, expected a string"},
        {"open_epub_url", R"({"url":"u","sha":7})",
         "invalid args `sha` for command `open_epub_url`: invalid type: integer `7`, expected a string"},
        {"pick_publication", R"({"extensions":"epub"})",
         "invalid args `extensions` for command `pick_publication`: invalid type: string \"epub\", expected a sequence"},
        {"pick_publication", R"({"extensions":["epub",1]})",
         "invalid args `extensions` for command `pick_publication`: invalid type: integer `1`, expected a string"},
        {"tts_synthesize", R"({"id":"v","text":"t","speed":"fast","lang":"ko"})",
         "invalid args `speed` for command `tts_synthesize`: invalid type: string \"fast\", expected f32"},
        {"tts_synthesize", R"({"id":"v","text":"a\"b\n","speed":1})",
         "invalid args `lang` for command `tts_synthesize`: command tts_synthesize missing required key lang"},
        // The first failing key in table order decides.
        {"tts_synthesize", R"({"lang":1,"speed":"x"})",
         "invalid args `id` for command `tts_synthesize`: command tts_synthesize missing required key id"},
        {"tts_synthesize", R"({"id":"v","text":"a\"b\n","speed":1,"lang":2})",
         "invalid args `lang` for command `tts_synthesize`: invalid type: integer `2`, expected a string"},
        {"annots_save", R"({"json":"a\"\\\n\u0001"})", "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(args_error(c.command, Payload(Json::parse(c.args))), c.expected) << c.command << " " << c.args;

    // A sequence for library_open's file key gets the same type error as one for open_epub's path.
    EXPECT_EQ(args_error("library_open", Payload(Json::parse(R"({"file":["a"]})"))),
              "invalid args `file` for command `library_open`: invalid type: sequence, expected a string");
    EXPECT_EQ(unexpected_value(Json("a\"\\\n\t\x01")), "string \"a\\\"\\\\\\n\\t\\u{1}\"");
    // A raw bytes payload fails at the first key the command reads.
    EXPECT_EQ(args_error("open_epub", Payload(RawBytes{"abc"})),
              "invalid args `path` for command `open_epub`: command open_epub expected a value for key path but "
              "the IPC call used a bytes payload");
    // Commands without arguments accept any payload.
    EXPECT_EQ(args_error("library_list", Payload(RawBytes{"abc"})), "ok");
}

// A path the system could not take as it is: refused before any body runs,
// so a NUL cannot open the file named before it and a huge text cannot hold
// the main thread in path resolution.
TEST(ShellCommands, PathsWithANulOrBeyondTheSystemLimitAreRefused) {
    // The explicit length of 19 keeps the NUL and the ".txt" after it; built from the literal
    // alone the string would stop at the NUL.
    const std::string nul_path = std::string("/tmp/book.epub\0.txt", 19);
    // One slash plus ten MiB of letters gives the 10485761 bytes named in the expected text.
    const std::string long_path = "/" + std::string(10 * 1024 * 1024, 'a');
    struct Case {
        std::string command, key, value, expected;
    };
    // The bounds: 4096 bytes ("/" plus 4095) pass and 4097 fail, so the limit is inclusive; a path
    // with non-ASCII letters, a space and parentheses is accepted.
    const std::vector<Case> cases = {
        {"open_epub", "path", nul_path,
         "invalid args `path` for command `open_epub`: a path may not hold a NUL byte"},
        {"open_epub", "path", long_path,
         "invalid args `path` for command `open_epub`: a path of 10485761 bytes is longer than the 4096 a file "
         "name may have"},
        {"library_open", "file", std::string("a.epub\0b.epub", 13),
         "invalid args `file` for command `library_open`: a path may not hold a NUL byte"},
        {"library_remove", "file", std::string(4097, 'b'),
         "invalid args `file` for command `library_remove`: a path of 4097 bytes is longer than the 4096 a file "
         "name may have"},
        {"open_epub", "path", "/" + std::string(4095, 'a'), "ok"},
        {"open_epub", "path", "/tmp/책 (1).epub", "ok"},
    };
    for (const auto& c : cases) {
        // The trace names the size rather than the value, which can be ten MiB long.
        SCOPED_TRACE(c.command + " " + std::to_string(c.value.size()));
        // Each case is one key with one string value, passed as a JSON object payload.
        EXPECT_EQ(args_error(c.command, Payload(Json{{c.key, c.value}})), c.expected);
    }
}

TEST(ShellCommands, OptionalShaAndNumbers) {
    // An absent sha and an explicit null both read back as null.
    auto absent = read_args(*find_command("open_epub_url"), Payload(Json::parse(R"({"url":"u"})")));
    ASSERT_TRUE(absent);
    EXPECT_TRUE((*absent)["sha"].is_null());
    auto null_sha = read_args(*find_command("open_epub_url"), Payload(Json::parse(R"({"url":"u","sha":null})")));
    ASSERT_TRUE(null_sha);
    EXPECT_TRUE((*null_sha)["sha"].is_null());
    auto speed = read_args(*find_command("tts_synthesize"),
                           Payload(Json::parse(R"({"lang":"ko","speed":2,"text":"t","id":"v","extra":1})")));
    ASSERT_TRUE(speed);
    // read_args rebuilds the arguments in table order and drops the unknown key "extra"; the
    // integer speed 2 stays 2 in the dump.
    EXPECT_EQ(speed->dump(), R"({"id":"v","text":"t","speed":2,"lang":"ko"})");  // table order
}

namespace {

// A host whose "main loop" and "pool" are queues the test drains.
struct FakeHost {
    // host() hands out callbacks capturing this: the first, taking a name and a JSON value, does
    // nothing; the second queues on pool and the third on main, so the FakeHost must outlive any
    // dispatch that uses them.
    std::deque<std::function<void()>> main, pool;
    DispatchHost host() {
        return DispatchHost{[](const std::string&, const Json&) {},
                            [this](std::function<void()> f) { pool.push_back(std::move(f)); },
                            [this](std::function<void()> f) { main.push_back(std::move(f)); }};
    }
    static void drain(std::deque<std::function<void()>>& q) {
        // The front is moved out and popped before it runs, so a task may queue more work on the
        // same deque; anything queued during the drain runs too.
        while (!q.empty()) {
            auto f = std::move(q.front());
            q.pop_front();
            f();
        }
    }
};

}  // namespace

TEST(ShellCommands, MainThreadCommandsAnswerBeforeDispatchReturns) {
    // A stub body; initial_page runs on the main thread, so dispatch calls reply before it
    // returns.
    set_command_body("initial_page", [](const CommandCall&) -> pubcore::Result<Answer> {
        return Answer(Json("the first page"));
    });
    FakeHost fake;
    std::optional<pubcore::Result<Answer>> got;
    EXPECT_TRUE(dispatch("initial_page", Payload(Json::object()),
                         [&](pubcore::Result<Answer> a) { got = std::move(a); }, fake.host()));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(std::get<Json>(**got), Json("the first page"));
    // A main-thread command never touches the pool queue.
    EXPECT_TRUE(fake.pool.empty());
}

TEST(ShellCommands, TaskCommandsRunOnThePoolAndAnswerOnTheMainLoop) {
    // The stub answers raw bytes of "RIFF" followed by the text argument, so the reply shows the
    // arguments went through read_args.
    set_command_body("tts_synthesize", [](const CommandCall& call) -> pubcore::Result<Answer> {
        return Answer(RawBytes{"RIFF" + call.args["text"].get<std::string>()});
    });
    FakeHost fake;
    std::optional<pubcore::Result<Answer>> got;
    auto reply = [&](pubcore::Result<Answer> a) { got = std::move(a); };
    EXPECT_TRUE(dispatch("tts_synthesize", Payload(Json::parse(R"({"id":"v","text":"hi","speed":1,"lang":"ko"})")),
                         reply, fake.host()));
    EXPECT_FALSE(got);  // nothing before the pool runs
    FakeHost::drain(fake.pool);
    EXPECT_FALSE(got);  // nor before the main loop does
    // The pool task runs the body and queues the reply on main, so only draining main delivers it.
    FakeHost::drain(fake.main);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(std::get<RawBytes>(**got).bytes, "RIFFhi");

    // Argument errors of a task come back the same way, from the pool.
    got.reset();
    // Only id is given; text, the next key in table order, is the one named as missing.
    EXPECT_TRUE(dispatch("tts_synthesize", Payload(Json::parse(R"({"id":"v"})")), reply, fake.host()));
    EXPECT_FALSE(got);
    FakeHost::drain(fake.pool);
    FakeHost::drain(fake.main);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error(), "invalid args `text` for command `tts_synthesize`: command tts_synthesize missing required key text");
}

TEST(ShellCommands, UnknownOrUnregisteredNamesAreNotHandled) {
    FakeHost fake;
    bool called = false;
    auto reply = [&](pubcore::Result<Answer>) { called = true; };
    EXPECT_FALSE(dispatch("nope", Payload(Json::object()), reply, fake.host()));
    EXPECT_FALSE(dispatch("upload_events", Payload(Json::object()), reply, fake.host()));  // no body here
    // A body registered under a name that is not in the table is never dispatched: the table
    // decides, not the registration.
    set_command_body("not_a_command", [](const CommandCall&) -> pubcore::Result<Answer> { return Answer(Json()); });
    EXPECT_FALSE(dispatch("not_a_command", Payload(Json::object()), reply, fake.host()));
    EXPECT_FALSE(called);
}

TEST(ShellCommands, BodyFailuresAreErrorTextsAndThrowsDoNotEscape) {
    // Both commands run on the main thread, so their replies arrive during dispatch with no
    // draining.
    set_command_body("library_remove", [](const CommandCall&) -> pubcore::Result<Answer> {
        return pubcore::fail("파일 없음");
    });
    set_command_body("annots_save", [](const CommandCall&) -> pubcore::Result<Answer> {
        throw std::runtime_error("boom");
    });
    FakeHost fake;
    std::optional<pubcore::Result<Answer>> got;
    auto reply = [&](pubcore::Result<Answer> a) { got = std::move(a); };
    // A failure's text, Korean included, comes back unchanged; a thrown exception becomes "command
    // <name> failed: " followed by its message.
    dispatch("library_remove", Payload(Json::parse(R"({"file":"a.epub"})")), reply, fake.host());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error(), "파일 없음");
    got.reset();
    dispatch("annots_save", Payload(Json::parse(R"({"json":"{}"})")), reply, fake.host());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error(), "command annots_save failed: boom");
}
