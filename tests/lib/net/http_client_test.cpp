#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "lib/net/http_client.h"

using namespace brindal;

namespace {

// The constructor binds before starting the listener thread and then spins until is_running, so no
// request is sent before the server accepts; the destructor must stop the server before joining,
// or join would wait forever on listen_after_bind.
struct Server {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Server() {
        server.Get("/file", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes the request's X-Test header back as X-Seen, so a test can tell whether its
            // own headers were still sent on the last hop.
            res.set_header("X-Seen", req.get_header_value("X-Test"));
            res.set_content("payload", "text/plain");
        });
        server.Get("/r1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/r2", 302); });
        // A relative Location: "file" resolved against /r2 gives /file, which is what the redirect
        // test expects as the final URL.
        server.Get("/r2", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file", 307); });
        // Redirects to itself, so only the client's hop limit can end the chain.
        server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 301); });
        server.Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/x", 302);
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

struct Fetched {
    http::GetResult result;
    std::string body;
    // Number of times the head callback ran, i.e. how many response heads were handed to the
    // caller.
    int heads = 0;
};

// Both callbacks use the comma operator to do their work and then return true, which tells get to
// keep going.
Fetched fetch(const std::string& url, const http::GetOptions& options = {}) {
    Fetched f;
    f.result = http::get(
        url, options, [&](const http::ResponseHead&) { return ++f.heads, true; },
        [&](std::string_view piece) { return f.body.append(piece), true; });
    return f;
}

// The chain is /r1 -> 302 -> /r2 -> 307 -> /file; on_redirect receives each target already made
// absolute, and the custom header survives both hops.
TEST(HttpClient, FollowsRedirectsHopByHopAndAsksAboutEach) {
    Server s;
    std::vector<std::string> targets;
    http::GetOptions options;
    options.headers = {"X-Test: yes"};
    options.on_redirect = [&](const http::ResponseHead& head, const std::string& target)
        -> pubcore::Result<http::RedirectAction> {
        targets.push_back(std::to_string(head.status) + " " + target);
        return http::RedirectAction::Follow;
    };
    auto f = fetch(s.url("/r1"), options);
    ASSERT_FALSE(f.result.failure) << f.result.failure->chain(": ");
    EXPECT_EQ(f.result.head.status, 200);
    EXPECT_EQ(f.result.head.url, s.url("/file"));
    // Asked for in lower case, yet found: header lookup here ignores case.
    EXPECT_EQ(f.result.head.header("x-seen"), "yes");
    EXPECT_EQ(f.body, "payload");
    EXPECT_EQ(f.heads, 1);  // redirect heads and bodies never reach the caller
    EXPECT_EQ(targets, (std::vector<std::string>{"302 " + s.url("/r2"), "307 " + s.url("/file")}));
}

// With Stop the 302 itself becomes the result, Location left as the server sent it; with a failing
// hook the error text is exactly the hook's message and no head reaches the caller.
TEST(HttpClient, ARedirectCanBeStoppedOrRefused) {
    Server s;
    http::GetOptions stop;
    stop.on_redirect = [](const http::ResponseHead&, const std::string&) -> pubcore::Result<http::RedirectAction> {
        return http::RedirectAction::Stop;
    };
    auto f = fetch(s.url("/r1"), stop);
    ASSERT_FALSE(f.result.failure);
    EXPECT_EQ(f.result.head.status, 302);
    EXPECT_EQ(f.result.head.header("Location"), "/r2");
    EXPECT_EQ(f.heads, 1);

    http::GetOptions refuse;
    refuse.on_redirect = [](const http::ResponseHead&, const std::string& target)
        -> pubcore::Result<http::RedirectAction> { return pubcore::fail("refused " + target); };
    f = fetch(s.url("/r1"), refuse);
    ASSERT_TRUE(f.result.failure);
    EXPECT_EQ(f.result.failure->chain(": "), "refused " + s.url("/r2"));
    EXPECT_EQ(f.heads, 0);
}

// "payload" is 7 bytes: a cap of 3 fails with too_large after at most 3 bytes were delivered,
// while a cap of 7 passes, so the cap allows a body of exactly its size.
TEST(HttpClient, RefusesLoopsOtherSchemesAndOversizedBodies) {
    Server s;
    auto loop = fetch(s.url("/loop"));
    ASSERT_TRUE(loop.result.failure);
    EXPECT_EQ(loop.result.failure->chain(": "),
              "error following redirect for url (" + s.url("/loop") + "): too many redirects");

    auto ftp = fetch(s.url("/ftp"));
    ASSERT_TRUE(ftp.result.failure);
    EXPECT_NE(ftp.result.failure->chain(": ").find("not an http or https address"), std::string::npos);

    // A file: address fails without a single body byte reaching the callback.
    auto direct = fetch("file:///etc/passwd");
    ASSERT_TRUE(direct.result.failure);
    EXPECT_TRUE(direct.body.empty());

    http::GetOptions capped;
    capped.max_body_bytes = 3;
    auto big = fetch(s.url("/file"), capped);
    ASSERT_TRUE(big.result.failure);
    EXPECT_TRUE(big.result.too_large);
    EXPECT_LE(big.body.size(), 3u);

    capped.max_body_bytes = 7;
    auto exact = fetch(s.url("/file"), capped);
    EXPECT_FALSE(exact.result.failure);
    EXPECT_EQ(exact.body, "payload");
}

// The code is followed by its reason phrase, or by a placeholder when the code has no known
// phrase, as for 599.
TEST(HttpClient, StatusTexts) {
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(200), "200 OK");
    EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

}  // namespace
