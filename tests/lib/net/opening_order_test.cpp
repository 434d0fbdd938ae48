// A download that crosses another opening: a slow publication server on
// 127.0.0.1 holds the body back until the test has opened another book, so
// the interleaving is exact. The book the page asked for last stays behind
// the base URL; the downloaded file still lands in the library.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "lib/app/commands.h"
#include "lib/library/library_commands.h"
#include "lib/library/library_ops.h"
#include "lib/library/openings.h"
#include "lib/net/remote_download.h"
#include "support/library_fixtures.h"
#include "support/loopback_server.h"

using namespace brindal;
namespace fs = std::filesystem;

namespace {

const std::string& remote_epub() {
    static const std::string bytes = libtest::small_epub("Remote", "", "urn:remote");
    return bytes;
}

// "/held" sends half the body, then waits until release() before the rest.
struct HeldServer {
    libtest::LoopbackServer s;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::promise<void> half_sent;

    HeldServer() {
        s.http().Get("/held/Remote.epub", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(remote_epub().size(), "application/epub+zip",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = remote_epub().size() / 2;
                                         if (offset == 0) {
                                             sink.write(remote_epub().data(), half);
                                             half_sent.set_value();
                                             return true;
                                         }
                                         std::unique_lock lock(m);
                                         cv.wait(lock, [this] { return released; });
                                         sink.write(remote_epub().data() + offset, remote_epub().size() - offset);
                                         return true;
                                     });
        });
        s.start();
    }
    ~HeldServer() { release(); }
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
    std::string url() { return s.url("/held/Remote.epub"); }
};

struct Events {
    std::mutex m;
    std::vector<std::string> sent;
    EmitEvent emit() {
        return [this](const std::string&, const Json& payload) {
            std::lock_guard lock(m);
            sent.push_back(payload.dump());
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(m);
        return sent;
    }
};

std::string open_title(CurrentBook& current) {
    std::lock_guard lock(current.mutex);
    if (!current.book) return "<none>";
    return current.book->manifest["metadata"]["title"].get<std::string>();
}

const std::string kSupersededDownload =
    "이 책을 여는 사이에 다른 책이 열려 이 책으로 바꾸지 않았습니다. 받은 책은 서재에서 열 수 있습니다.";

}  // namespace

// The openings that can cross a running download: a library book, a picked
// file, and a second download refused at once (the page gave up on the first
// when it asked for the second).
TEST(OpeningOrder, AnOpeningAskedForDuringADownloadKeepsTheBaseUrl) {
    enum class Later { LibraryOpen, OpenEpub, BusyDownload };
    for (Later later : {Later::LibraryOpen, Later::OpenEpub, Later::BusyDownload}) {
        SCOPED_TRACE(static_cast<int>(later));
        libtest::DataHome home;
        testsupport::write_file(home.book("shown.epub"), libtest::small_epub("Shown", "", "urn:shown"));
        HeldServer server;
        CurrentBook current;
        PickedPaths picked;
        Events events;

        const std::uint64_t download_order = next_command_order();
        auto download = std::async(std::launch::async, [&] {
            return open_epub_url(server.url(), std::nullopt, current, events.emit(), {}, download_order);
        });
        server.half_sent.get_future().wait();

        switch (later) {
            case Later::LibraryOpen: ASSERT_TRUE(library_open("shown.epub", current)); break;
            case Later::OpenEpub: ASSERT_TRUE(open_epub(home.book("shown.epub").string(), current, picked)); break;
            case Later::BusyDownload:
                EXPECT_EQ(open_epub_url(server.url(), std::nullopt, current, {}).error(),
                          "다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요.");
                break;
        }
        server.release();
        auto answer = download.get();

        EXPECT_EQ(answer.error(), kSupersededDownload);
        EXPECT_EQ(open_title(current), later == Later::BusyDownload ? "<none>" : "Shown");
        EXPECT_FALSE(download_running());
        // The file is in the library all the same, complete and listed.
        auto list = library_list(current);
        ASSERT_TRUE(list);
        bool listed = false;
        for (const auto& e : *list) listed |= e.title == "Remote" && e.readable;
        EXPECT_TRUE(listed);
        // The page hears nothing more of the download it gave up: no count
        // past the first half, no end of the transfer, no opening.
        for (const auto& e : events.texts()) {
            auto j = Json::parse(e);
            EXPECT_FALSE(j.contains("finished") || j["phase"] == "open") << e;
            if (j.contains("done")) {
                EXPECT_LE(j["done"].get<size_t>(), remote_epub().size() / 2) << e;
            }
        }
    }
}

// Openings the page asked for before the download began do not stop it from
// becoming current.
TEST(OpeningOrder, AnEarlierOpeningDoesNotHoldBackTheDownload) {
    libtest::DataHome home;
    testsupport::write_file(home.book("shown.epub"), libtest::small_epub("Shown", "", "urn:shown"));
    HeldServer server;
    CurrentBook current;
    const std::uint64_t earlier = next_command_order();
    ASSERT_TRUE(library_open("shown.epub", current, earlier));
    Events events;
    auto download = std::async(std::launch::async, [&] {
        return open_epub_url(server.url(), std::nullopt, current, events.emit());
    });
    server.half_sent.get_future().wait();
    server.release();
    auto answer = download.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(open_title(current), "Remote");
    EXPECT_EQ(events.texts().back(), R"({"phase":"open"})");
    // An opening whose turn has passed fails instead of replacing it.
    EXPECT_EQ(library_open("shown.epub", current, earlier).error(),
              "이 책을 여는 사이에 다른 책이 열려 이 책으로 바꾸지 않았습니다.");
    EXPECT_EQ(open_title(current), "Remote");
}

// The order is the page's: taken when the command is dispatched, not when a
// pool worker gets round to the download. Here the download's task starts
// only after the library book was opened, and still counts as the earlier.
TEST(OpeningOrder, TheDispatcherFixesTheOrderBeforeATaskStarts) {
    libtest::DataHome home;
    testsupport::write_file(home.book("shown.epub"), libtest::small_epub("Shown", "", "urn:shown"));
    libtest::LoopbackServer server;
    server.http().Get("/books/Remote.epub", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(remote_epub(), "application/epub+zip");
    });
    server.start();
    CurrentBook current;
    PickedPaths picked;
    register_library_commands(current, picked, LibraryPlatform{});
    register_remote_commands(current);

    std::deque<std::function<void()>> pool, main;
    DispatchHost host{{}, [&](std::function<void()> f) { pool.push_back(std::move(f)); },
                      [&](std::function<void()> f) { main.push_back(std::move(f)); }};
    auto drain = [](std::deque<std::function<void()>>& q) {
        while (!q.empty()) {
            auto f = std::move(q.front());
            q.pop_front();
            f();
        }
    };
    std::optional<pubcore::Result<Answer>> downloaded, opened;
    ASSERT_TRUE(dispatch("open_epub_url", Payload(Json{{"url", server.url("/books/Remote.epub")}}),
                         [&](pubcore::Result<Answer> a) { downloaded = std::move(a); }, host));
    ASSERT_TRUE(dispatch("library_open", Payload(Json{{"file", "shown.epub"}}),
                         [&](pubcore::Result<Answer> a) { opened = std::move(a); }, host));
    // The library opening, a task too, runs first.
    ASSERT_EQ(pool.size(), 2u);
    auto library = std::move(pool.back());
    pool.pop_back();
    library();
    drain(main);
    ASSERT_TRUE(opened && *opened);
    drain(pool);
    drain(main);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->error(), kSupersededDownload);
    EXPECT_EQ(open_title(current), "Shown");
}
