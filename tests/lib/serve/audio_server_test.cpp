// The loopback audio address: which requests it answers and how (the open
// publication's audio items by GET and HEAD with byte ranges, nothing else),
// and the server on a real socket: whole tracks and ranges over the wire,
// several requests on one connection, a paused reader that holds up nobody,
// a stop that ends open connections, and peers that would hold slots for
// ever: idle connections, a head sent a byte at a time, readers that take
// nothing, and a crowd of them that must not keep a good request out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lib/serve/audio_http.h"
#include "lib/serve/audio_server.h"
#include "support/fixtures.h"
#include "support/header_value.h"
#include "support/zip_writer.h"

using namespace brindal;
using testsupport::noise;
using testsupport::header;
using testsupport::TempDir;
namespace zip = testsupport::zip;

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// An audiobook: a stored track, a compressed one whose href the manifest
// writes percent-encoded, a text item and a file the reading order never names.
struct Audiobook {
    TempDir dir;
    std::string path = (dir / "book.zip").string();
    std::string one = noise(1000, 1);
    std::string two = noise(3000, 2);
    CurrentBook current;
    LastInflatedEntry kept;

    explicit Audiobook(size_t first_track_bytes = 1000) {
        one = noise(first_track_bytes, 1);
        testsupport::write_file(path, zip::build({zip::stored("audio/1.mp3", one),
                                                  zip::deflated("audio/\xEC\xB2\xAB.mp3", two),
                                                  zip::stored("text.html", "<p>x</p>"),
                                                  zip::stored("secret.txt", "SECRET")})
                                          .bytes);
        nlohmann::json manifest = {{"readingOrder",
                                    {{{"href", "audio/1.mp3"}, {"type", "audio/mpeg"}},
                                     {{"href", "audio/%EC%B2%AB.mp3"}, {"type", "audio/ogg"}},
                                     {{"href", "text.html"}, {"type", "text/html"}}}}};
        current.book = pubcore::Book{pubcore::Source::zip(path), manifest, {}, {}, {}};
    }
};

struct Got {
    int status;
    HeaderList headers;
    std::string body;
    bool send_body;
};

Got ask(Audiobook& b, std::string method, std::string target, std::optional<std::string> range = {}) {
    HttpRequestHead r;
    r.method = std::move(method);
    r.target = std::move(target);
    if (range) r.headers.emplace_back("Range", *range);
    AudioAnswer a = answer_audio_request(r, kToken, b.current, b.kept);
    std::string body = a.text;
    if (a.body && body_length(a) > 0) {
        auto part = a.body->read(a.span.first, body_length(a));
        EXPECT_TRUE(part) << part.error();
        if (part) body = *part;
    }
    return {a.status, a.headers, body, a.send_body};
}

const std::string kTrack = "/" + std::string(kToken) + "/audio/1.mp3";

}  // namespace

TEST(AudioAnswers, TracksByRange) {
    Audiobook b;
    struct Case {
        std::optional<std::string> range;
        int status;
        std::string content_range;
        size_t first, length;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 200, "<none>", 0, 1000},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"items=0-5", 200, "<none>", 0, 1000},
        {"bytes=500-100", 200, "<none>", 0, 1000},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=99999999999999999999999-", 416, "bytes */1000", 0, 0},
        {"bytes=+18446744073709551616-20", 416, "bytes */1000", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.value_or("(no range)"));
        Got g = ask(b, "GET", kTrack, c.range);
        EXPECT_EQ(g.status, c.status);
        EXPECT_EQ(header(g.headers, "Content-Range"), c.content_range);
        if (c.status == 416) continue;
        EXPECT_EQ(header(g.headers, "Content-Type"), "audio/mpeg");
        EXPECT_EQ(header(g.headers, "Accept-Ranges"), "bytes");
        EXPECT_EQ(g.body, b.one.substr(c.first, c.length));
    }

    // The compressed track, named percent-encoded or not, answers with its own type.
    const std::string two = "/" + std::string(kToken) + "/audio/%EC%B2%AB.mp3";
    Got g = ask(b, "GET", two, "bytes=100-199");
    EXPECT_EQ(g.status, 206);
    EXPECT_EQ(header(g.headers, "Content-Type"), "audio/ogg");
    EXPECT_EQ(g.body, b.two.substr(100, 100));
    EXPECT_EQ(ask(b, "GET", two + "?t=1", "bytes=-3000").body, b.two);

    // HEAD says the same without the body.
    Got head = ask(b, "HEAD", kTrack, "bytes=10-19");
    EXPECT_EQ(head.status, 206);
    EXPECT_FALSE(head.send_body);
}

TEST(AudioAnswers, NothingElseIsServed) {
    Audiobook b;
    const std::string t = "/" + std::string(kToken) + "/";
    struct Case {
        std::string method, target;
        int status;
    };
    const std::vector<Case> cases = {
        {"POST", kTrack, 405},
        {"PUT", kTrack, 405},
        {"OPTIONS", kTrack, 405},
        {"GET", "/ffffffffffffffffffffffffffffffff/audio/1.mp3", 404},
        {"GET", "/audio/1.mp3", 404},
        {"GET", "/" + std::string(kToken), 404},
        {"GET", "//" + std::string(kToken) + "/audio/1.mp3", 404},
        {"GET", t + "text.html", 404},       // in the reading order, but not audio
        {"GET", t + "secret.txt", 404},      // in the container only
        {"GET", t + "manifest.json", 404},
        {"GET", t + "audio/../secret.txt", 404},
        {"GET", t + "audio/2.mp3", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        Got g = ask(b, c.method, c.target);
        EXPECT_EQ(g.status, c.status);
        EXPECT_EQ(g.body.find("SECRET"), std::string::npos);
        if (c.status == 405) {
            EXPECT_EQ(header(g.headers, "Allow"), "GET, HEAD");
        }
    }
    b.current.book.reset();
    EXPECT_EQ(ask(b, "GET", kTrack).status, 404);
}

TEST(AudioAnswers, RequestHeads) {
    auto good = parse_request_head("GET /a/b?c HTTP/1.1\r\nHost: 127.0.0.1:5\r\nRange:  bytes=0-1 \r\n");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->method, "GET");
    EXPECT_EQ(good->target, "/a/b?c");
    EXPECT_EQ(header(good->headers, "Range"), "bytes=0-1");
    EXPECT_TRUE(keeps_alive(*good));
    EXPECT_FALSE(has_request_body(*good));

    for (std::string_view bad : {"GET /a", "GET /a HTTP/2.0", "GET  /a HTTP/1.1", "G(T /a HTTP/1.1",
                                 "GET /a b HTTP/1.1", "GET /a\x01 HTTP/1.1", "GET /a HTTP/1.1\r\nNoColon",
                                 "GET /a HTTP/1.1\r\n: empty name", ""}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_FALSE(parse_request_head(bad));
    }

    struct Alive {
        std::string_view head;
        bool keeps;
    };
    for (const auto& c : std::vector<Alive>{{"GET / HTTP/1.1\r\nConnection: close", false},
                                            {"GET / HTTP/1.1\r\nConnection: TE, Close", false},
                                            {"GET / HTTP/1.0", false},
                                            {"GET / HTTP/1.0\r\nConnection: keep-alive", true}}) {
        SCOPED_TRACE(std::string(c.head));
        EXPECT_EQ(keeps_alive(*parse_request_head(c.head)), c.keeps);
    }
    EXPECT_TRUE(has_request_body(*parse_request_head("GET / HTTP/1.1\r\nContent-Length: 5")));
    EXPECT_TRUE(has_request_body(*parse_request_head("GET / HTTP/1.1\r\nTransfer-Encoding: chunked")));
}

namespace {

// A raw connection to the server, for what a client library would not send.
int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

std::string path_of(const AudioServer& server, std::string_view href) {
    std::string base = server.base();
    return base.substr(base.find('/', std::string("http://").size())) + std::string(href);
}

}  // namespace

TEST(AudioServer, ServesTracksOverTheLoopback) {
    Audiobook b(3 * 1024 * 1024 + 17);
    auto started = AudioServer::start(b.current, b.kept);
    ASSERT_TRUE(started) << started.error();
    auto& server = **started;
    ASSERT_TRUE(server.base().starts_with("http://127.0.0.1:" + std::to_string(server.port()) + "/"));
    ASSERT_EQ(server.base().size(), std::string("http://127.0.0.1:/").size() + std::to_string(server.port()).size() + 33);

    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    const std::string track = path_of(server, "audio/1.mp3");
    auto whole = client.Get(track);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, b.one);
    EXPECT_EQ(whole->get_header_value("Cache-Control"), "no-store");
    // The same connection goes on: a range, a HEAD, a refusal, a range again.
    auto part = client.Get(track, {{"Range", "bytes=2000000-2000099"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, b.one.substr(2000000, 100));
    auto head = client.Head(track);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(b.one.size()));
    EXPECT_EQ(head->body, "");
    EXPECT_EQ(client.Get(path_of(server, "secret.txt"))->status, 404);
    EXPECT_EQ(client.Get(track, {{"Range", "bytes=-10"}})->body, b.one.substr(b.one.size() - 10));
    EXPECT_EQ(client.Post(track, "x", "text/plain")->status, 405);
}

TEST(AudioServer, APausedReaderHoldsUpNobodyAndStopEndsConnections) {
    Audiobook b(8 * 1024 * 1024);
    auto started = AudioServer::start(b.current, b.kept);
    ASSERT_TRUE(started) << started.error();
    const int port = (*started)->port();

    // One reader asks for the whole track and stops reading; one sends half a head.
    int paused = connect_to(port);
    std::string ask = "GET " + path_of(**started, "audio/1.mp3") + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(paused, ask.data(), ask.size(), 0), static_cast<ssize_t>(ask.size()));
    char first[64];
    ASSERT_GT(::recv(paused, first, sizeof first, 0), 0);
    int half = connect_to(port);
    ASSERT_EQ(::send(half, "GET / HT", 8, 0), 8);

    httplib::Client client("127.0.0.1", port);
    auto other = client.Get(path_of(**started, "audio/1.mp3"), {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, b.one.substr(0, 10));

    auto t0 = std::chrono::steady_clock::now();
    started->reset();  // returns only once both connections are ended
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    char rest[65536];
    ssize_t n;
    while ((n = ::recv(paused, rest, sizeof rest, 0)) > 0) {
    }
    EXPECT_LE(n, 0);  // the end, or a reset
    EXPECT_EQ(::recv(half, rest, sizeof rest, 0), 0);
    ::close(paused);
    ::close(half);
}

TEST(AudioServer, AnswersGoAtAPaceAfterTheirFirstBurst) {
    using std::chrono::microseconds;
    const uint64_t burst = kAudioBurstBytes, second = kAudioPaceBytesPerSecond;
    struct Case {
        uint64_t sent;
        microseconds after;
    };
    for (const auto& c : std::vector<Case>{{0, microseconds(0)},
                                           {burst, microseconds(0)},
                                           {burst + second / 4, microseconds(250'000)},
                                           {burst + second, microseconds(1'000'000)},
                                           {burst + 70 * second, microseconds(70'000'000)}}) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(paced_after(c.sent), c.after);
    }
}

namespace {

// Waits, up to a limit sized for a busy machine, for the server to hold `n`
// connections.
bool holds(const AudioServer& server, size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.connections() != n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A reader that asks for a whole track and never takes a byte of it.
int stalled_reader(const AudioServer& server) {
    int fd = connect_to(server.port());
    std::string ask = "GET " + path_of(server, "audio/1.mp3") + " HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(::send(fd, ask.data(), ask.size(), 0), static_cast<ssize_t>(ask.size()));
    return fd;
}

// Everything the peer sends until it closes.
size_t drain(int fd) {
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    size_t total = 0;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) total += static_cast<size_t>(n);
    return total;
}

// A good request on a fresh connection, asked once: a full server must not
// turn it away.
httplib::Result good_request(const AudioServer& server) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(20, 0);
    return client.Get(path_of(server, "audio/1.mp3"), {{"Range", "bytes=0-9"}});
}

// `count` readers that take nothing, each connecting again 100 ms after the
// server drops it, until the crowd goes out of scope.
struct ChurningReaders {
    const AudioServer& server;
    std::atomic<bool> stop{false};
    std::atomic<int> dropped{0};
    std::thread thread;

    ChurningReaders(const AudioServer& s, int count) : server(s) {
        thread = std::thread([this, count] {
            using Clock = std::chrono::steady_clock;
            std::vector<pollfd> peers;
            std::vector<Clock::time_point> again;
            for (int i = 0; i < count; ++i) peers.push_back({stalled_reader(server), POLLRDHUP, 0});
            while (!stop) {
                ::poll(peers.data(), peers.size(), 10);
                for (auto& p : peers) {
                    if (p.fd < 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
                    ::close(p.fd);
                    p.fd = -1;
                    ++dropped;
                    again.push_back(Clock::now() + std::chrono::milliseconds(100));
                }
                for (auto& p : peers) {
                    if (p.fd >= 0 || again.empty() || again.front() > Clock::now()) continue;
                    again.erase(again.begin());
                    p = {stalled_reader(server), POLLRDHUP, 0};
                }
            }
            for (auto& p : peers)
                if (p.fd >= 0) ::close(p.fd);
        });
    }
    ~ChurningReaders() {
        stop = true;
        thread.join();
    }
};

}  // namespace

// Whose slot a newcomer takes when every slot is held.
TEST(AudioServer, ANewcomerTakesTheSlotOfTheLeastUsefulPeer) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto ago = [&](int ms) { return now - milliseconds(ms); };
    // A wait counts as settled after 1 s, an answer as stalled after 2 s.
    const AudioLimits limits{64, milliseconds(5000), milliseconds(30000)};
    // answering, proven, heard, head_ready, sending, untaken bytes, since
    const SlotState silent_old{false, false, false, false, false, false, ago(4000)},
        silent_new{false, false, false, false, false, false, ago(100)};
    const SlotState sending_head{false, false, true, false, false, false, ago(4500)},
        head_new{false, false, true, false, false, false, ago(300)};
    const SlotState reader_between{false, true, false, false, false, false, ago(9000)};
    const SlotState head_come{false, false, true, true, false, false, ago(4800)},
        not_begun{true, false, true, false, false, false, ago(4900)};
    const SlotState moving{true, true, false, false, true, false, ago(50)},
        stalled_long{true, true, false, false, true, 1000, ago(20000)},
        stalled_short{true, false, false, false, true, 9000, ago(3000)},
        young_behind{true, false, false, false, true, 300000, ago(100)},
        young_answer{true, false, false, false, true, 5000, ago(1500)};
    struct Case {
        const char* what;
        std::vector<SlotState> slots;
        std::optional<size_t> freed;
    };
    const std::vector<Case> cases = {
        {"the oldest settled silent peer", {sending_head, silent_new, reader_between, silent_old, moving}, 3},
        {"then a peer still sending its head", {reader_between, sending_head, moving, silent_new}, 1},
        {"then a reader between two requests", {moving, reader_between, stalled_long}, 1},
        {"then the answer stalled longest", {stalled_short, moving, stalled_long, silent_new}, 2},
        {"then a peer that has just come, silent before sending", {moving, head_new, young_answer, silent_new}, 3},
        {"young answers with as much left give up the one whose reader took something longest ago",
         {moving, young_answer, SlotState{true, true, false, false, true, 5000, ago(800)}}, 1},
        {"of young answers, the one whose reader has most bytes to take goes first", {young_answer, moving, young_behind}, 2},
        {"an answer whose reader has taken nothing for long goes before one just begun", {not_begun, stalled_short}, 1},
        {"a whole head that has come, an answer not begun, or one whose reader keeps up goes after every answer with bytes left",
         {head_come, not_begun, moving, young_behind}, 3},
        {"of those the last come goes first", {not_begun, head_come, SlotState{true, false, true, false, false, 0, ago(20)}, moving}, 2},
        {"nothing to free", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(slot_to_free(c.slots, now, limits), c.freed);
    }
}

TEST(AudioServer, ClosesAConnectionThatSendsNoWholeRequestInTime) {
    Audiobook b;
    auto started = AudioServer::start(b.current, b.kept, {32, std::chrono::milliseconds(300), std::chrono::seconds(30)});
    ASSERT_TRUE(started) << started.error();
    auto& server = **started;

    // One says nothing; one sends its head a byte at a time, each byte in time
    // for a limit per read but never the whole head in time.
    int idle = connect_to(server.port());
    int dripping = connect_to(server.port());
    std::atomic<bool> dripped_all{false};
    std::thread drip([&] {
        const std::string ask = "GET " + path_of(server, "audio/1.mp3") + " HTTP/1.1\r\nHost: x\r\n\r\n";
        for (char c : ask) {
            if (::send(dripping, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        dripped_all = true;
    });
    EXPECT_EQ(drain(idle), 0u);
    EXPECT_EQ(drain(dripping), 0u);
    drip.join();
    EXPECT_FALSE(dripped_all);
    EXPECT_TRUE(holds(server, 0));

    // A connection between two requests waits the same: one answer, then closed.
    int kept_open = connect_to(server.port());
    const std::string ask = "GET " + path_of(server, "audio/1.mp3") + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(kept_open, ask.data(), ask.size(), 0), static_cast<ssize_t>(ask.size()));
    EXPECT_GT(drain(kept_open), b.one.size());  // the head and the whole track, then the end
    for (int fd : {idle, dripping, kept_open}) ::close(fd);
}

TEST(AudioServer, DropsAReaderThatTakesNothing) {
    Audiobook b(16 * 1024 * 1024);
    auto started = AudioServer::start(b.current, b.kept, {32, std::chrono::seconds(30), std::chrono::milliseconds(500)});
    ASSERT_TRUE(started) << started.error();
    auto& server = **started;
    int reader = stalled_reader(server);
    ASSERT_TRUE(holds(server, 1));
    // Given up on while the reader still takes nothing; what it reads later is cut short.
    EXPECT_TRUE(holds(server, 0));
    EXPECT_LT(drain(reader), b.one.size());
    ::close(reader);
}

TEST(AudioServer, ACrowdOfIdleAndStalledPeersNeverKeepsAGoodRequestOut) {
    struct Case {
        const char* name;
        AudioLimits limits;
        int idle, stalled, churning;
    };
    const std::vector<Case> cases = {
        // Waits long enough that only taking a slot can let the request in.
        {"idle connections over every slot, and some stalled readers", {32, std::chrono::seconds(60), std::chrono::seconds(60)}, 100, 10, 0},
        {"every slot held by a stalled reader", {3, std::chrono::seconds(60), std::chrono::seconds(15)}, 0, 3, 0},
        {"stalled readers, four times the slots, that come back soon after they are dropped", {8, std::chrono::seconds(60), std::chrono::seconds(60)}, 0, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Audiobook b(16 * 1024 * 1024);
        auto started = AudioServer::start(b.current, b.kept, c.limits);
        ASSERT_TRUE(started) << started.error();
        auto& server = **started;
        std::vector<int> peers;
        for (int i = 0; i < c.stalled; ++i) peers.push_back(stalled_reader(server));
        for (int i = 0; i < c.idle; ++i) peers.push_back(connect_to(server.port()));
        std::optional<ChurningReaders> churning;
        if (c.churning) {
            churning.emplace(server, c.churning);
            // The crowd at its own pace: each of its readers dropped once, on average.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (churning->dropped < c.churning && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_GE(churning->dropped, c.churning);
        }
        for (int round = 0; round < 3; ++round) {
            auto r = good_request(server);
            ASSERT_TRUE(r) << "round " << round;
            EXPECT_EQ(r->status, 206);
            EXPECT_EQ(r->body, b.one.substr(0, 10));
        }
        EXPECT_LE(server.connections(), static_cast<size_t>(c.limits.max_connections));
        churning.reset();
        for (int fd : peers) ::close(fd);
    }
}
