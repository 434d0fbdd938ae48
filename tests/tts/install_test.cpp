/*
 * Runs voice installation end to end against a loopback HTTP server that each test starts afresh.
 * The Install fixture serves seven seeded random files under the catalogue names, records their
 * SHA-256 in CatalogSettings and calls install_blocking inside a temporary home, collecting every
 * emitted event. Checks rebuild the expected bytes from the same seeds, then confirm that only the
 * voice folder is left and that the InstallLocks set is empty. VoiceServer's per-path maps let a
 * single test make one file answer a status, redirect, stall mid-body or wait at a gate while the
 * test inspects the half-done state.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "stand_in_voice.h"
#include "tts/download_rule.h"
#include "tts/install.h"
#include "tts/progress.h"
#include "tts/staging.h"
#include "tts/voice_list.h"

namespace fs = std::filesystem;
using namespace brindal;
using namespace brindal::tts;

namespace {

// Seven small files under the real names, served from 127.0.0.1.
struct VoiceServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::map<std::string, std::string> bodies;  // path -> body served

    // Per-path behaviour.
    std::mutex m;
    std::map<std::string, int> status;          // answer this status instead
    std::map<std::string, size_t> stall_after;  // send this many bytes, then go quiet
    std::map<std::string, std::string> redirect;  // answer 302 to this address
    std::string gate_path;                      // hold this request until the gate opens
    // True means no request is held; hold clears it and open_gate sets it again.
    bool gate_open = true;
    std::condition_variable gate_cv;
    // Atomic so a test thread can poll it without m to learn that a request is parked at the gate.
    std::atomic<int> gate_waiting{0};
    // Ends a stalling content provider's wait early once the destructor runs.
    std::atomic<bool> stopping{false};

    // Binding first fixes port on an OS-chosen loopback port before the listening thread starts.
    // The spin until is_running keeps a test's first request from racing the server's start.
    VoiceServer() {
        server.Get(R"(/v/(.+))", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stopping is set and the gate opened before stop, so a handler parked on the gate or sleeping
    // in a stall returns and join does not wait out up to 10 s of stall.
    ~VoiceServer() {
        stopping = true;
        open_gate();
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Only one path can be held at a time; a later call replaces gate_path.
    void hold(const std::string& path) {
        std::lock_guard<std::mutex> g(m);
        gate_path = path;
        gate_open = false;
    }
    // The flag changes under m and the notification comes after release, so a waiter that checks
    // the predicate cannot miss the change.
    void open_gate() {
        {
            std::lock_guard<std::mutex> g(m);
            gate_open = true;
        }
        gate_cv.notify_all();
    }

    // Checks run in a fixed order: gate, redirect, status, unknown path (404), stall, then the
    // plain body. A redirect therefore wins over a status set for the same path.
    void handle(const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.path;
        std::unique_lock<std::mutex> lk(m);
        if (path == gate_path && !gate_open) {
            ++gate_waiting;
            gate_cv.wait(lk, [&] { return gate_open; });
        }
        if (auto r = redirect.find(path); r != redirect.end()) {
            res.set_redirect(r->second, 302);
            return;
        }
        if (auto s = status.find(path); s != status.end()) {
            res.status = s->second;
            res.set_content("no", "text/plain");
            return;
        }
        auto b = bodies.find(path);
        if (b == bodies.end()) {
            res.status = 404;
            return;
        }
        // A copy, captured by the provider, so streaming stays valid after the lock is released
        // and a test replaces the map entry.
        const std::string body = b->second;
        if (auto st = stall_after.find(path); st != stall_after.end()) {
            const size_t first = st->second;
            lk.unlock();
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body, first](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call writes the first `first` bytes. A later
                                         // call sleeps up to 200 × 50 ms, or until stopping, then
                                         // returns false, leaving the body short. With stall_after
                                         // 1000 on the 400000-byte encoder file, the client gets
                                         // 1000 bytes and then silence, and stall_seconds = 1
                                         // makes it give up first.
                                         if (offset < first) {
                                             sink.write(body.data(), first);
                                             return true;
                                         }
                                         for (int i = 0; i < 200 && !stopping; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         return false;
                                     });
            return;
        }
        res.set_content(body, "application/octet-stream");
    }
};

// Deterministic for a given n and seed, so tests rebuild the expected file contents instead of
// storing them.
std::string bytes_of(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Collects event payloads under m and fails the test if any event name differs from the progress
// event.
struct Events {
    std::mutex m;
    std::vector<Json> list;
    EmitEvent emit() {
        return [this](const std::string& name, const Json& payload) {
            std::lock_guard<std::mutex> g(m);
            EXPECT_EQ(name, "tts-voice-progress");
            list.push_back(payload);
        };
    }
};

class Install : public ::testing::Test {
protected:
    // Files get seeds 1 to 7 in catalogue order; their sizes add up to 1,406,000 bytes.
    void SetUp() override {
        const std::vector<std::pair<std::string, size_t>> files = {
            {"duration_predictor.onnx", 300000}, {"text_encoder.onnx", 400000},
            {"vector_estimator.onnx", 500000},   {"vocoder.onnx", 200000},
            {"tts.json", 1000},                  {"unicode_indexer.json", 2000},
            {"F1.json", 3000}};
        entry = CatalogEntry{"testvoice", "Test voice", {"ko-KR"}, "test-voice", "F1.json", {}, "none"};
        unsigned seed = 1;
        for (const auto& [name, size] : files) {
            entry.files.push_back(VoiceFile{name, "/v/" + name, size});
            server.bodies["/v/" + name] = bytes_of(size, seed++);
            settings.sha256["testvoice"][name] = testsupport::sha256_hex(server.bodies["/v/" + name]);
        }
        settings.base_url = server.base();
        // A one-second stall limit keeps the stall case short next to the server's 10-second wait.
        options.http.stall_seconds = 1;
        options.http.connect_timeout_ms = 2000;
    }

    pubcore::Status install(Events& events) {
        return install_blocking(entry, settings, locks, cache, events.emit(), options);
    }
    fs::path voice() const { return home.voices() / entry.folder; }
    // Only the voice folder (if any) may be in the voices folder afterwards.
    void expect_nothing_half_installed(bool voice_expected) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload yields an empty list when the voices folder does not exist,
        // instead of throwing.
        for (const auto& e : fs::directory_iterator(home.voices(), ec)) names.push_back(e.path().filename());
        EXPECT_EQ(names, voice_expected ? std::vector<std::string>{entry.folder} : std::vector<std::string>{});
        // The lock must still be obtainable, and its set empty, so no voice stays marked as being
        // installed.
        auto held = locks.lock();
        ASSERT_TRUE(held.ok());
        EXPECT_TRUE((*held)->empty());
    }
    // The digests file lists every file's SHA-256 in catalogue order.
    std::string expected_digests_file() {
        // One line per file: 64 hex digits, two spaces, the name, a newline.
        std::string text;
        for (const auto& f : entry.files) text += testsupport::sha256_hex(server.bodies[f.path]) + "  " + f.name + "\n";
        return text;
    }
    // File i in catalogue order must equal bytes_of(size, first_seed + i).
    void expect_voice_files_are(unsigned first_seed) {
        unsigned seed = first_seed;
        for (const auto& f : entry.files)
            EXPECT_EQ(testsupport::read_file(voice() / f.name), bytes_of(f.size, seed++)) << f.name;
    }

    // Declared first, so the temporary home and its environment exist before the other members are
    // built and are restored only after they are gone.
    ttstest::TempHome home;
    VoiceServer server;
    CatalogEntry entry;
    CatalogSettings settings;
    InstallOptions options;
    InstallLocks locks;
    supertonic::TtsCache cache;
};

TEST_F(Install, DownloadsVerifiesAndReportsProgress) {
    Events events;
    auto r = install(events);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_voice_files_are(1);
    expect_nothing_half_installed(true);

    // 1,406,000 for the fixture's seven files.
    const uint64_t total = total_size(entry);
    ASSERT_GE(events.list.size(), 4u);
    uint64_t last = 0;
    // Every event but the last must be download progress that never goes down or past total. After
    // the first event, each step short of total must grow by at least kProgressStep.
    for (size_t i = 0; i + 1 < events.list.size(); ++i) {
        const Json& e = events.list[i];
        // The 40-character prefix fixes the key order: id, phase, then a key starting with "re".
        EXPECT_EQ(e.dump().substr(0, 40), std::string(R"({"id":"testvoice","phase":"download","re)"));
        uint64_t received = e["received"];
        EXPECT_GE(received, last);
        EXPECT_LE(received, total);
        EXPECT_EQ(e["total"], total);
        if (i > 0 && received != total) {
            EXPECT_GE(received - last, kProgressStep);
        }
        last = received;
    }
    EXPECT_EQ(last, total);
    EXPECT_EQ(events.list.back().dump(), R"({"id":"testvoice","phase":"done","received":0,"total":0})");
    // The digests file lies beside the voice's files and counts in its size.
    const std::string sums = testsupport::read_file(voice() / "SHA256SUMS");
    EXPECT_EQ(sums, expected_digests_file());
    EXPECT_TRUE(voice_info(entry, home.voices())["installed"]);
    // Disk size counts SHA256SUMS as well: the file bytes plus seven digest lines.
    EXPECT_EQ(voice_info(entry, home.voices())["diskBytes"], total + sums.size());
}

// The server switches to seeds 100 to 106, so each failing reinstall must leave the seed-1 files
// in place.
TEST_F(Install, FailuresLeaveThePreviousVoiceIntactAndNothingElse) {
    Events first;
    ASSERT_TRUE(install(first).ok());
    // The server now has new content, so a reinstall would change the files.
    unsigned seed = 100;
    for (auto& f : entry.files) {
        server.bodies[f.path] = bytes_of(f.size, seed++);
        settings.sha256["testvoice"][f.name] = testsupport::sha256_hex(server.bodies[f.path]);
    }
    const std::string url1 = server.base() + "/v/duration_predictor.onnx";
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string expected_prefix;
    };
    // The good body and digest are kept so each case's changes can be undone after it runs.
    const std::string good3 = server.bodies["/v/vector_estimator.onnx"];
    const std::string sha3 = settings.sha256["testvoice"]["vector_estimator.onnx"];
    std::vector<Case> cases = {
        {"404", [&] { server.status["/v/duration_predictor.onnx"] = 404; },
         "HTTP 404 Not Found for " + url1},
        {"unknown status", [&] { server.status["/v/duration_predictor.onnx"] = 599; },
         "HTTP 599 <unknown status code> for " + url1},
        {"wrong digest", [&] { settings.sha256["testvoice"]["vector_estimator.onnx"] = std::string(64, 'a'); },
         "sha256 mismatch for vector_estimator.onnx: expected " + std::string(64, 'a') + ", got " + sha3},
        {"short body", [&] { server.bodies["/v/vector_estimator.onnx"] = good3.substr(0, 1000); },
         "sha256 mismatch for vector_estimator.onnx: expected " + sha3 + ", got " +
             testsupport::sha256_hex(good3.substr(0, 1000))},
        {"larger than the catalogue", [&] { server.bodies["/v/vector_estimator.onnx"] = good3 + "x"; },
         "vector_estimator.onnx: the download from " + server.base() + "/v/vector_estimator.onnx is larger"},
        {"stall", [&] { server.stall_after["/v/text_encoder.onnx"] = 1000; },
         "error reading the response body of " + server.base() + "/v/text_encoder.onnx \u2190 "},
    };
    // For each case the install must fail with the expected prefix, emit only download events and
    // keep the old voice. The shared state is then reset for the next case.
    for (const auto& c : cases) {
        c.arrange();
        Events events;
        auto r = install(events);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().substr(0, c.expected_prefix.size()), c.expected_prefix) << c.name << ": " << r.error();
        for (const auto& e : events.list) EXPECT_EQ(e["phase"], "download") << c.name;
        expect_voice_files_are(1);
        expect_nothing_half_installed(true);
        // Undo the arrangement for the next case.
        server.status.clear();
        server.stall_after.clear();
        server.bodies["/v/vector_estimator.onnx"] = good3;
        settings.sha256["testvoice"]["vector_estimator.onnx"] = sha3;
    }
    // And a clean reinstall replaces the old files.
    Events events;
    ASSERT_TRUE(install(events).ok());
    expect_voice_files_are(100);
    expect_nothing_half_installed(true);
}

// Port 1 on loopback has no listener, so the request fails before any byte arrives: no events, and
// no voices folder is created.
TEST_F(Install, NoServerAnswersTheErrorChain) {
    settings.base_url = "http://127.0.0.1:1";
    Events events;
    auto r = install(events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("error sending request for url (http://127.0.0.1:1/v/duration_predictor.onnx) \u2190 ", 0), 0u)
        << r.error();
    EXPECT_TRUE(events.list.empty());
    expect_nothing_half_installed(false);
}

// Out of the box no digest is configured: the files come from the loopback
// host over plain http, and what was installed is recorded.
TEST_F(Install, WithoutDigestsALoopbackHostServesTheVoiceAndItsDigestsAreRecorded) {
    // With no digests, tts.json (catalogue size 1000) may reach 2000 bytes; 2001 must be refused.
    settings.sha256.clear();
    // A file may be up to twice its catalogue size without a digest.
    server.bodies["/v/tts.json"] = bytes_of(2000, 42);
    Events events;
    auto r = install(events);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(testsupport::read_file(voice() / "tts.json"), server.bodies["/v/tts.json"]);
    EXPECT_EQ(testsupport::read_file(voice() / "SHA256SUMS"), expected_digests_file());
    EXPECT_EQ(events.list.back()["phase"], "done");
    expect_nothing_half_installed(true);
    EXPECT_TRUE(voice_info(entry, home.voices())["installed"]);
    // Removing the voice lets the second attempt check that a refused download leaves nothing
    // behind.
    fs::remove_all(voice());

    // One byte more than twice the catalogue size is refused; nothing stays.
    server.bodies["/v/tts.json"] = bytes_of(2001, 42);
    r = install(events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "tts.json: the download from " + server.base() +
                             "/v/tts.json is larger than 2000 bytes, twice its catalogue size");
    expect_nothing_half_installed(false);
}

// Only vocoder.onnx loses its digest, so the refusal names that file alone.
TEST_F(Install, WithoutADigestPlainHttpFromAnotherHostIsRefused) {
    settings.sha256["testvoice"].erase("vocoder.onnx");
    // Refused before any connection: nothing listens at these addresses.
    for (const std::string base : {"http://192.0.2.1:9", "http://localhost.example", "http://127.0.0.1.example"}) {
        settings.base_url = base;
        Events events;
        auto r = install(events);
        ASSERT_FALSE(r.ok()) << base;
        EXPECT_EQ(r.error(), "refusing to download vocoder.onnx from " + base +
                                 "/v/vocoder.onnx: with no sha256 configured for it, a voice file comes only over "
                                 "https (plain http only from 127.0.0.1, ::1 or localhost)");
        EXPECT_TRUE(events.list.empty());
        // The refusal comes before the voices folder is even created.
        EXPECT_FALSE(fs::exists(home.voices()));
    }

    // A redirect is held to the same rule, hop by hop; the voice stays as it was.
    settings.base_url = server.base();
    Events first;
    ASSERT_TRUE(install(first).ok());
    server.redirect["/v/vocoder.onnx"] = "http://192.0.2.1:9/vocoder.onnx";
    Events events;
    auto r = install(events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("refusing to download vocoder.onnx from http://192.0.2.1:9/vocoder.onnx: ", 0), 0u)
        << r.error();
    expect_voice_files_are(1);
    expect_nothing_half_installed(true);
    // A digest configured for the file still decides, even from there.
    server.redirect.clear();
    // With the redirect cleared the file comes from loopback over plain http, so the configured
    // digest is what fails, not the transport rule.
    settings.sha256["testvoice"]["vocoder.onnx"] = std::string(64, 'c');
    r = install(events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "sha256 mismatch for vocoder.onnx: expected " + std::string(64, 'c') + ", got " +
                             testsupport::sha256_hex(server.bodies["/v/vocoder.onnx"]));
}

TEST(UnverifiedDownloads, OnlyHttpsOrPlainHttpFromThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : {Case{"https://huggingface.co/x", true}, Case{"HTTPS://models.example:8443/x", true},
                          Case{"http://127.0.0.1:8000/x", true}, Case{"http://[::1]:8000/x", true},
                          Case{"http://localhost/x", true}, Case{"http://LocalHost:1/x", true},
                          Case{"http://huggingface.co/x", false}, Case{"http://10.0.0.1/x", false},
                          Case{"http://localhost.example/x", false}, Case{"http://127.0.0.1.example/x", false},
                          Case{"http://127.0.0.1@example.com/x", false}, Case{"ftp://127.0.0.1/x", false},
                          Case{"file:///etc/passwd", false}, Case{"not a url", false}})
        EXPECT_EQ(unverified_download_allowed(c.url), c.allowed) << c.url;
}

TEST_F(Install, ASecondInstallOfTheSameVoiceIsRefusedWhileTheFirstRuns) {
    Events first;
    ASSERT_TRUE(install(first).ok());
    for (auto& f : entry.files) server.bodies[f.path] = bytes_of(f.size, 7);  // nothing matches now
    unsigned seed = 200;
    for (auto& f : entry.files) {
        server.bodies[f.path] = bytes_of(f.size, seed++);
        settings.sha256["testvoice"][f.name] = testsupport::sha256_hex(server.bodies[f.path]);
    }
    // Parks the request for the last catalogue file at the gate, keeping the install running while
    // the test inspects the folder.
    server.hold("/v/F1.json");
    Events events;
    pubcore::Status running = pubcore::fail("not run");
    std::thread t([&] { running = install(events); });
    while (server.gate_waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Meanwhile: the old voice is still complete and usable, the staging folder
    // survives a listing's clean-up, and a second install is refused at once.
    expect_voice_files_are(1);
    EXPECT_TRUE(fs::is_directory(home.voices() / ".tmp-test-voice"));
    {
        auto held = locks.lock();
        ASSERT_TRUE(held.ok());
        // Runs the listing clean-up under the lock the running install holds; the staged folder
        // must survive it.
        settle_staging(home.voices(), **held, {entry});
    }
    EXPECT_TRUE(fs::is_directory(home.voices() / ".tmp-test-voice"));
    Events second;
    auto refused = install(second);
    ASSERT_FALSE(refused.ok());
    // The fixed message for refusing an install of a voice already in progress.
    EXPECT_EQ(refused.error(), "이미 설치가 진행 중입니다");
    EXPECT_TRUE(second.list.empty());

    // Releases the held request so the first install can finish with the seed-200 files.
    server.open_gate();
    t.join();
    ASSERT_TRUE(running.ok()) << running.error();
    expect_voice_files_are(200);
    expect_nothing_half_installed(true);
}

// An engine cached for another folder must survive the install. Once its folder is renamed to this
// voice, the next install must empty the cache.
TEST_F(Install, EvictsOnlyItsOwnEngineAndRespectsABrokenLock) {
    {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        (*held)->emplace(supertonic::CachedEngine{"other-voice", {}});
    }
    Events events;
    ASSERT_TRUE(install(events).ok());
    {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        ASSERT_TRUE((*held)->has_value());
        EXPECT_EQ((**held)->folder, "other-voice");
        (**held)->folder = "test-voice";
    }
    ASSERT_TRUE(install(events).ok());
    {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        EXPECT_FALSE((*held)->has_value());
    }
    // A failure escaping while InstallLocks is held breaks it for good.
    try {
        auto held = locks.lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    auto r = install(events);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

// Only the exact id matches; a different case, a trailing space or an empty id is unknown.
TEST(VoiceCatalog, LookUpIsExact) {
    EXPECT_TRUE(find_voice("supertonic3").ok());
    for (const char* id : {"Supertonic3", "supertonic3 ", ""}) {
        auto r = find_voice(id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), std::string("unknown voice id: ") + id);
    }
    EXPECT_EQ(total_size(**find_voice("supertonic3")), 398653248u);
}

// Without voices.json the defaults apply: the https base URL and no digests.
TEST(VoiceSettings, ReadFromTheConfigFolder) {
    testsupport::TempDir dir;
    auto defaults = load_catalog_settings(dir.path());
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->base_url, "https://huggingface.co");
    EXPECT_TRUE(defaults->sha256.empty());

    const std::string digest(64, 'b');
    testsupport::write_file(dir / "voices.json",
                            R"({"base_url": "https://models.example/", "sha256": {"supertonic3": {"tts.json": ")" +
                                digest + R"("}}})");
    auto s = load_catalog_settings(dir.path());
    ASSERT_TRUE(s.ok()) << s.error();
    // The trailing slash from the file is dropped from base_url.
    EXPECT_EQ(s->base_url, "https://models.example");
    const auto& entry = **find_voice("supertonic3");
    EXPECT_EQ(download_address(*s, entry.files[4]),
              "https://models.example/Supertone/supertonic-3/resolve/main/onnx/tts.json");
    EXPECT_EQ(configured_digest(*s, entry, entry.files[4]), digest);
    // files[4] is tts.json, which has a digest; files[0] has none, so the result is nullopt.
    EXPECT_EQ(configured_digest(*s, entry, entry.files[0]), std::nullopt);

    // Rejected inputs: a non-http(s) base URL, a digest that is not 64 lowercase hex characters,
    // and malformed JSON.
    for (const char* bad : {R"({"base_url": "ftp://x"})", R"({"sha256": {"supertonic3": {"tts.json": "ABC"}}})", "[1"}) {
        testsupport::write_file(dir / "voices.json", bad);
        EXPECT_FALSE(load_catalog_settings(dir.path()).ok()) << bad;
    }
}

}  // namespace
