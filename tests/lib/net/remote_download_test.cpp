// Opening remote publications against real HTTP servers on 127.0.0.1:
// digests, reuse of stored copies, status texts, redirects, the size cap,
// broken and stalled bodies, progress events, the one-download guard, the
// local-network wait, download names and pruning.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lib/net/cache_name.h"
#include "lib/net/remote_download.h"
#include "lib/app/serve_token.h"
#include "support/library_fixtures.h"
#include "support/full_disk.h"
#include "support/loopback_server.h"

using namespace brindal;
namespace fs = std::filesystem;

namespace {

// Records progress payloads and checks in passing that every event is named open-progress; texts()
// gives dumped copies under the lock for exact string comparison.
struct Events {
    std::mutex m;
    std::vector<Json> sent;
    EmitEvent emit() {
        return [this](const std::string& name, const Json& payload) {
            EXPECT_EQ(name, "open-progress");
            std::lock_guard lock(m);
            sent.push_back(payload);
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (auto& j : sent) out.push_back(j.dump());
        return out;
    }
};

// Built once on first use, so every route and digest in a test sees the same bytes.
const std::string& epub() {
    static const std::string bytes = libtest::small_epub("Remote", "Author", "urn:remote");
    return bytes;
}

// Casting to unsigned char before toupper keeps bytes above 0x7F from passing a negative value.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Looks only at the folder's direct entries for a leftover partial download.
bool has_part_file(const std::string& folder) {
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part") return true;
    return false;
}

// A publication server: /book.epub, statuses, redirect chains, and bodies
// that break off or stall.
struct PublicationServer {
    libtest::LoopbackServer s;
    PublicationServer() {
        auto& h = s.http();
        h.Get("/books/Book.epub", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(epub(), "application/epub+zip");
        });
        // /status/N answers with status N and a small text body, for checking the status texts in
        // errors.
        h.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("no", "text/plain");
        });
        // /hop/N redirects to /hop/N-1 until 0 serves the book, so /hop/5 costs five redirects and
        // /hop/6 six.
        h.Get("/hop/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
            int n = std::stoi(req.matches[1]);
            if (n == 0)
                res.set_content(epub(), "application/epub+zip");
            else
                res.set_redirect(s.url("/hop/" + std::to_string(n - 1)));
        });
        h.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(s.port()) + "/books/Book.epub");
        });
        h.Get("/slow-pieces", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(epub().size(), "application/epub+zip",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Pieces of a third plus one byte, 150 ms apart: for a
                                         // 3000-byte file that is 1001, 1001 and 998 bytes, three
                                         // progress steps.
                                         size_t third = epub().size() / 3 + 1;
                                         size_t n = std::min(third, epub().size() - offset);
                                         std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                         sink.write(epub().data() + offset, n);
                                         return true;
                                     });
        });
        h.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(epub().size(), "application/epub+zip",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // After the first half the provider reports failure, so
                                         // the body ends short of its declared length.
                                         if (offset > 0) return false;  // the connection breaks off
                                         sink.write(epub().data(), epub().size() / 2);
                                         return true;
                                     });
        });
        h.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(epub().size(), "application/epub+zip",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             // Sleeps longer than the one-second stall window of
                                             // fast(), so the client gives up before the server
                                             // breaks off.
                                             std::this_thread::sleep_for(std::chrono::seconds(4));
                                             return false;
                                         }
                                         sink.write(epub().data(), epub().size() / 2);
                                         return true;
                                     });
        });
        // A trickle: a few bytes every 100 ms, far below any sound rate, for
        // longer than a test waits (it ends when the reader hangs up).
        h.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(epub().size(), "application/epub+zip",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // One byte per 100 ms is 10 bytes a second, and 200 bytes
                                         // would take 20 seconds.
                                         if (offset >= 200) return false;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         return sink.write(epub().data() + offset, 1);
                                     });
        });
        h.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // Chunked, so no length is declared; the size cap can only be hit while reading, after
            // a few 4096-byte pieces.
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset > 100'000) return false;
                std::string piece(4096, 'x');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        // A valid manifest rather than a book file, for the test that nothing which fails to open
        // is kept.
        h.Get("/pub/manifest.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"metadata":{"title":"Remote"},"readingOrder":[]})", "application/webpub+json");
        });
        h.Get("/declared-big", [](const httplib::Request&, httplib::Response& res) {
            // 2000 bytes with a declared length, above the 1000-byte budget used in the size test.
            res.set_content(std::string(2000, 'x'), "application/octet-stream");
        });
        s.start();
    }
    std::string url(const std::string& path) { return s.url(path); }
};

// Shortens the stall window to one second so stalled bodies fail quickly.
RemoteOptions fast() {
    RemoteOptions o;
    o.stall_seconds = 1;
    return o;
}

}  // namespace

TEST(RemoteDownload, DownloadsVerifiesAndOpens) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    Events events;
    const std::string url = server.url("/books/Book.epub");
    // The digest is given in upper case and still matches, so comparison ignores case.
    const std::string sha = upper(testsupport::sha256_hex(epub()));

    auto base = open_epub_url(url, sha, current, events.emit());
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, protocol_base());
    // Stored name: the name part of the address, a dash, and the first 16 hex digits of the
    // content's digest in lower case.
    const fs::path stored = home.book("Book-" + testsupport::sha256_hex(epub()).substr(0, 16) + ".epub");
    EXPECT_EQ(testsupport::read_file(stored), epub());
    EXPECT_FALSE(has_part_file(home.books));
    {
        std::lock_guard lock(current.mutex);
        ASSERT_TRUE(current.book.has_value());
        EXPECT_EQ(fs::path(current.book->source.path), stored);
    }
    auto sent = events.texts();
    ASSERT_GE(sent.size(), 4u);
    // Sequence: a start event with total null, progress with the declared total, finished, then
    // open.
    EXPECT_EQ(sent.front(), R"({"done":0,"phase":"download","total":null})");
    EXPECT_EQ(sent[sent.size() - 2], R"({"finished":true,"phase":"download"})");
    EXPECT_EQ(sent.back(), R"({"phase":"open"})");
    EXPECT_EQ(sent[sent.size() - 3],
              R"({"done":)" + std::to_string(epub().size()) + R"(,"phase":"download","total":)" +
                  std::to_string(epub().size()) + "}");

    // The same address and digest again: the stored copy, no request.
    int before = server.s.requests.load();
    Events again;
    ASSERT_TRUE(open_epub_url(url, sha, current, again.emit()));
    EXPECT_EQ(server.s.requests.load(), before);
    EXPECT_EQ(again.texts(), std::vector<std::string>{R"({"phase":"open"})"});

    // Without a digest the file is fetched again.
    Events fresh;
    // Without a digest the name cannot prove the content, so the request count rises by one.
    ASSERT_TRUE(open_epub_url(url, std::nullopt, current, fresh.emit()));
    EXPECT_EQ(server.s.requests.load(), before + 1);
    EXPECT_EQ(fresh.texts().front(), R"({"done":0,"phase":"download","total":null})");
}

TEST(RemoteDownload, WrongDigestKeepsNothingButAStoredCopyIsReused) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    const std::string url = server.url("/books/Book.epub");
    const std::string digest = testsupport::sha256_hex(epub());
    // A full-length wrong digest, a short one and a non-hex one all fail with the computed digest
    // and the given text in the error, and leave no file at all.
    for (std::string sha : {std::string(64, 'a'), std::string("abcdef012345678"), std::string("not-hex")}) {
        auto r = open_epub_url(url, sha, current, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "받은 파일 해시가 다르다: " + digest + " != " + sha);
        EXPECT_FALSE(has_part_file(home.books));
    }
    EXPECT_TRUE(fs::is_empty(home.books));
    // A short digest keys the name by the address; a copy stored under it is reused as is.
    const std::string name = download_file_name(url, std::string("short"));
    EXPECT_EQ(name, "Book-" + testsupport::sha256_hex(url).substr(0, 16) + ".epub");
    testsupport::write_file(home.book(name), epub());
    int before = server.s.requests.load();
    // A file already under that name is opened without a request, even though "short" could never
    // verify it.
    EXPECT_TRUE(open_epub_url(url, std::string("short"), current, {}));
    EXPECT_EQ(server.s.requests.load(), before);
}

TEST(RemoteDownload, StatusTextsAndRedirects) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    EXPECT_EQ(open_epub_url(server.url("/status/404"), std::nullopt, current, {}).error(),
              "HTTP 404 Not Found for " + server.url("/status/404"));
    EXPECT_EQ(open_epub_url(server.url("/status/500"), std::nullopt, current, {}).error(),
              "HTTP 500 Internal Server Error for " + server.url("/status/500"));

    // Refused before any request for not being http or https.
    auto file = open_epub_url("file:///etc/passwd", std::nullopt, current, {});
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().find("only http and https"), std::string::npos) << file.error();

    // Five hops are allowed and a sixth fails, with the redirect reason after a colon in the
    // message.
    EXPECT_TRUE(open_epub_url(server.url("/hop/5"), std::nullopt, current, {}));
    auto six = open_epub_url(server.url("/hop/6"), std::nullopt, current, {});
    ASSERT_FALSE(six);
    EXPECT_NE(six.error().find(": 리다이렉트가 너무 많다"), std::string::npos) << six.error();
    auto other = open_epub_url(server.url("/elsewhere"), std::nullopt, current, {});
    ASSERT_FALSE(other);
    // /elsewhere fails on host name alone; nothing partial remains and the download slot is free
    // again.
    EXPECT_NE(other.error().find(": 다른 호스트로의 리다이렉트는 따르지 않는다"), std::string::npos) << other.error();
    EXPECT_FALSE(has_part_file(home.books));
    EXPECT_FALSE(download_running());
}

// Rows fix the policy: same host over http or https, or on another port, passes; https to http,
// another host, or a non-HTTP scheme stops with the host rule; and a sixth redirect stops with the
// count rule.
TEST(RemoteDownload, RedirectPolicyTable) {
    const std::string host_rule = "다른 호스트로의 리다이렉트는 따르지 않는다";
    struct Case {
        std::string from, to;
        size_t visited;
        std::optional<std::string> stop;
    };
    const std::vector<Case> cases = {
        {"http://a.example/x", "http://a.example/y", 1, std::nullopt},
        {"http://a.example/x", "https://a.example/y", 1, std::nullopt},
        {"http://a.example/x", "http://a.example:8080/y", 1, std::nullopt},
        {"https://a.example/x", "http://a.example/y", 1, host_rule},
        {"http://a.example/x", "http://b.example/y", 1, host_rule},
        {"http://a.example/x", "http://a.example/y", 5, std::nullopt},
        {"http://a.example/x", "http://a.example/y", 6, std::string("리다이렉트가 너무 많다")},
        {"http://a.example/x", "data:text/plain,x", 1, host_rule},
    };
    for (const auto& c : cases) {
        // Only the length of the visited list matters to these rows; it is filled with repeats of
        // the origin address.
        std::vector<std::string> visited(c.visited, c.from);
        EXPECT_EQ(redirect_policy(c.to, visited), c.stop) << c.from << " -> " << c.to << " after " << c.visited;
    }
}

TEST(RemoteDownload, SizeCapBrokenAndStalledBodies) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    RemoteOptions capped = fast();
    capped.budget = 1000;
    const std::string too_large = "책 파일이 너무 커서 받을 수 없습니다.";
    // The declared length already exceeds the budget; the endless body has no length and exceeds
    // it while streaming; both give the same message.
    EXPECT_EQ(open_epub_url(server.url("/declared-big"), std::nullopt, current, {}, capped).error(), too_large);
    EXPECT_EQ(open_epub_url(server.url("/endless"), std::nullopt, current, {}, capped).error(), too_large);
    EXPECT_FALSE(has_part_file(home.books));
    // A body of exactly the budget passes; one byte less of budget refuses it.
    capped.budget = epub().size() - 1;
    EXPECT_EQ(open_epub_url(server.url("/books/Book.epub"), std::nullopt, current, {}, capped).error(), too_large);
    capped.budget = epub().size();
    EXPECT_TRUE(open_epub_url(server.url("/books/Book.epub"), std::nullopt, current, {}, capped));
    {
        std::lock_guard lock(current.mutex);
        // Cleared so the final check shows the failed transfers below opened nothing.
        current.book.reset();
    }

    // A body cut short says so, with what came of what was declared: the server was on.
    const std::string cut = "서버가 책 파일을 끝까지 보내지 않았습니다(알린 크기 " + std::to_string(epub().size()) + "바이트 중 ";
    // A copy already sits under the final name; after each failed transfer it still reads the
    // same, so a new body never overwrites it before the transfer completes.
    for (std::string path : {"/cut", "/stall"}) {
        const std::string url = server.url(path);
        const fs::path old = home.book(download_file_name(url, std::nullopt));
        testsupport::write_file(old, "the old copy");
        auto r = open_epub_url(url, std::nullopt, current, {}, fast());
        ASSERT_FALSE(r) << path;
        if (path == "/cut") {
            // Only /cut's message is checked: it names the declared size and how much arrived.
            // /stall is ended by the stall window instead.
            EXPECT_TRUE(r.error().starts_with(cut) && r.error().ends_with("를 받고 끊겼습니다). 다시 시도해 주세요."))
                << r.error();
        }
        EXPECT_EQ(testsupport::read_file(old), "the old copy") << path;
        EXPECT_FALSE(has_part_file(home.books)) << path;
    }
    EXPECT_FALSE(download_running());
    std::lock_guard lock(current.mutex);
    EXPECT_FALSE(current.book.has_value());
}

TEST(RemoteDownload, ATrickleFailsClearlyAndFreesTheSlotForTheNextOpening) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    RemoteOptions o;
    o.stall_seconds = 1;  // the rate is the real one; only the window is short
    const std::string url = server.url("/trickle");
    // Ten bytes a second over a one-second window is under the 1024-bytes-a-second floor in the
    // message, so the rate check ends the transfer long before the 200-byte end.
    auto slow = open_epub_url(url, std::nullopt, current, {}, o);
    ASSERT_FALSE(slow);
    // Ended by the rate, not by the trickle breaking off after 200 bytes.
    EXPECT_EQ(slow.error(),
              "서버가 너무 느리게 보내 책을 받지 못했습니다(1초 동안 초당 1024바이트 미만). 잠시 후 다시 시도해 주세요.");
    EXPECT_FALSE(has_part_file(home.books));
    // Neither a partial nor a final file is left under the address's name.
    EXPECT_FALSE(fs::exists(home.book(download_file_name(url, std::nullopt))));
    EXPECT_FALSE(download_running());
    // The failed download released the slot, so the next opening is not refused as busy.
    auto good = open_epub_url(server.url("/books/Book.epub"), std::nullopt, current, {}, o);
    EXPECT_TRUE(good) << good.error();
}

TEST(RemoteDownload, ProgressEventsComeInOrderAndOneDownloadAtATime) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    Events events;
    std::atomic<bool> started{false};
    pubcore::Result<std::string> first = pubcore::fail("not run");
    std::thread t([&] {
        first = open_epub_url(server.url("/slow-pieces"), std::nullopt, current, events.emit());
    });
    // Waits up to 200 x 5 ms, one second, for the first download to hold the slot.
    for (int i = 0; i < 200 && !download_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Refused at once. (Asked for on the same reader it would also stop the
    // first from becoming current: opening_order_test.cpp.)
    CurrentBook other_reader;
    // A different CurrentBook is refused too: only one download runs at a time across the process,
    // not per reader.
    EXPECT_EQ(open_epub_url(server.url("/books/Book.epub"), std::nullopt, other_reader, {}).error(),
              "다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요.");
    t.join();
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(download_running());

    auto sent = events.texts();
    // At least start, three pieces, finished and open.
    ASSERT_GE(sent.size(), 6u);  // start, three pieces, finished, open
    std::uint64_t last = 0;
    // Skips the start event, whose total is null, and the last two; each progress event must carry
    // the full total and a strictly larger done count.
    for (size_t i = 1; i + 2 < sent.size(); ++i) {
        // Reads the recorded payloads directly; the download thread was joined above, so no emit
        // runs during the loop.
        const Json& e = events.sent[i];
        ASSERT_TRUE(e.contains("done")) << sent[i];
        EXPECT_EQ(e["total"], epub().size());
        EXPECT_GT(e["done"].get<std::uint64_t>(), last);
        last = e["done"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, epub().size());
    EXPECT_EQ(sent[sent.size() - 2], R"({"finished":true,"phase":"download"})");
    EXPECT_EQ(sent.back(), R"({"phase":"open"})");
}

TEST(RemoteDownload, LocalNetworkWaitRetriesThenGivesUp) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    int attempts = 0;
    RemoteOptions o = fast();
    o.retry_interval = std::chrono::milliseconds(20);
    // Replaces the HTTP call: the first two attempts report an unreachable route and the third
    // goes to the real server.
    o.get = [&](const std::string& url, const http::GetOptions& go, const http::OnHead& h, const http::OnData& d) {
        if (++attempts < 3) {
            http::GetResult r;
            r.failure = http::HttpFailure{"error sending request", {"No route to host (os error 65)"}};
            return r;
        }
        return http::get(url, go, h, d);
    };
    EXPECT_TRUE(open_epub_url(server.url("/books/Book.epub"), std::nullopt, current, {}, o));
    EXPECT_EQ(attempts, 3);

    // With a zero wait window there is no retry: attempts goes from -100 to -99, exactly one call,
    // and the error carries the local-network hint.
    o.retry_window = std::chrono::milliseconds(0);
    attempts = -100;
    auto r = open_epub_url(server.url("/books/Book.epub"), std::nullopt, current, {}, o);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("로컬 네트워크 항목"), std::string::npos);
    EXPECT_EQ(attempts, -99);
}

TEST(RemoteDownload, DownloadNames) {
    // Rows show the rules: percent-decoding, dropping characters that are not kept (My Book
    // becomes MyBook), stripping .epub and trailing file segments, "book" when nothing is left,
    // and a 40-character limit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://server/books/My%20Book.epub/file", "MyBook"},
        {"https://server/a/b/", "b"},
        {"https://server/x.epub.epub/file/file", "x"},
        {"https://server/x/file/", "file"},
        {"https://server/a/%20!%40%23", "book"},
        {"https://server/" + std::string(50, 'z') + ".epub", std::string(40, 'z')},
        {"https://server/%ED%95%9C%EA%B8%80-%CE%B1_1.2", "한글-α_1.2"},
        {"https://server/" + std::string(45, '\xED') , std::string()},
        {"https://server/%E0%A4%B9%E0%A4%BF%E0%A4%A8%E0%A5%8D%E0%A4%A6%E0%A5%80.epub", "हिनदी"},
    };
    for (const auto& [url, name] : cases) {
        // Rows with an empty expectation only need some non-empty name.
        if (name.empty()) {
            EXPECT_FALSE(download_name_part(url).empty());
            continue;
        }
        EXPECT_EQ(download_name_part(url), name) << url;
    }
    // Alphabetic is the Unicode property, not only the letter categories:
    // vowel signs and points stay; viramas, tone marks, plain combining
    // accents, emoji and joiners are neither alphabetic nor numeric.
    const std::pair<std::string, std::string> texts[] = {
        {"हिन्दी", "हिनदी"},                   // U+093F, U+0940 vowel signs kept; U+094D virama dropped
        {"தமிழ்", "தமிழ"},                   // U+0BBF kept; U+0BCD virama dropped
        {"กิน", "กิน"},                       // U+0E34 sara i (a nonspacing mark) kept
        {"ไม่", "ไม"},                        // U+0E48 tone mark dropped
        {"عَرَبِيّ", "عَرَبِيّ"},                 // Arabic points kept
        {"e\u0301te", "ete"},                // combining acute accent dropped
        {"Ⅻ²٣１", "Ⅻ²٣１"},                // letter, other and decimal numbers
        {"a😀\u200db-c.d_e", "ab-c.d_e"},
    };
    // Trailing comments give which code points survive; hyphen, dot and underscore are kept too.
    for (const auto& [text, kept] : texts) EXPECT_EQ(cache_name(text, 40), kept) << text;
    EXPECT_EQ(cache_name(std::string(30, 'a') + std::string(30, 'b'), 40).size(), 40u);
    // Forty-two syllables go in and forty come out: the limit counts characters, not the three
    // bytes each one takes.
    EXPECT_EQ(cache_name("가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하", 40),
              "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타");
    // Upper-case digest digits come out in lower case, and the partial file shares the stem,
    // ending in .part.
    const std::string sha = std::string(16, 'A') + std::string(48, 'F');
    EXPECT_EQ(download_file_name("https://s/b.epub", sha), "b-aaaaaaaaaaaaaaaa.epub");
    EXPECT_EQ(partial_file_name("https://s/b.epub", sha), "b-aaaaaaaaaaaaaaaa.part");
}

TEST(RemoteDownload, PruningKeepsTheNewestWithinTheBudget) {
    testsupport::TempDir dir;
    const std::uint64_t gib = 1ull << 30;
    // Makes a file of the given size and modification time; newer means a larger mtime.
    auto make = [&](const std::string& name, std::uint64_t size, long mtime) {
        fs::path p = dir / name;
        testsupport::write_file(p, "");
        fs::resize_file(p, size);  // sparse
        libtest::set_mtime(p, mtime);
        return p;
    };
    auto newest = make("newest.epub", gib, 300);
    auto second = make("second.epub", gib, 200);   // with the newest: exactly the budget
    auto older = make("older.epub", 1, 100);       // one byte over: deleted
    auto meta = make("older.epub.meta.json", 10, 900);
    auto cover = make("older.epub.cover", 3 * gib, 900);  // sidecars never count
    auto annots = make("older.epub.annots.json", 10, 900);
    auto keep = make("keep.epub", gib, 50);        // the file being opened stays
    auto oldest = make("oldest.bin", 5, 10);       // any file takes part
    fs::create_directory(dir / "folder");
    fs::create_symlink(newest, dir / "link.epub");

    // The path to keep is given with "/./" in it, and keep.epub still stays, so the comparison
    // does not rest on spelling the path the same way.
    prune_cache(dir.path().string(), (dir.path() / "." / "keep.epub").string());
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(keep));
    EXPECT_TRUE(fs::exists(dir / "folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.epub"));
    // The sidecars of older.epub go with it despite their newer times and 3 GiB cover, and any
    // file outside the newest two, whatever its extension, is deleted.
    for (const auto& gone : {older, meta, cover, annots, oldest}) EXPECT_FALSE(fs::exists(gone)) << gone;
}

// A full library disk: the reader is told in words, and no partial file stays.
TEST(RemoteDownload, FullDiskIsToldInWords) {
    libtest::DataHome home;
    // Skips the test when no full disk can be set up; otherwise disk names a place with no free
    // space.
    SKIP_WITHOUT_FULL_DISK(disk);
    // Points the data home at the full disk, so the library lands under
    // disk/app.brindalvoke/books, checked below.
    setenv("XDG_DATA_HOME", disk.path().c_str(), 1);
    PublicationServer server;
    CurrentBook current;
    auto r = open_epub_url(server.url("/books/Book.epub"), std::nullopt, current, {}, fast());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "책 파일을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간을 비운 뒤 다시 열어 주세요.");
    EXPECT_FALSE(has_part_file((disk.path() / "app.brindalvoke" / "books").string()));
    EXPECT_FALSE(download_running());
}

// An address that gives no publication (a manifest's, here) leaves no file
// behind to stand in the library as a card that never opens.
TEST(RemoteDownload, WhatIsNoPublicationIsNotKept) {
    libtest::DataHome home;
    PublicationServer server;
    CurrentBook current;
    // The manifest is fetched, fails to open as a book, and the error is the unreadable-file
    // message.
    auto r = open_epub_url(server.url("/pub/manifest.json"), std::nullopt, current, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "책 파일이 손상됐거나 지원하지 않는 형식이라 열 수 없습니다.");
    // Even the downloaded bytes are removed, so the books folder stays empty.
    EXPECT_TRUE(fs::is_empty(home.books));
    EXPECT_FALSE(download_running());
}
