// Usage batches posted to a real collector on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "lib/net/upload_events.h"
#include "support/loopback_server.h"

using namespace brindal;

namespace {

struct Received {
    std::string method, path, content_type, body;
};

struct TrackServer {
    // Overwrites any current value; the destructor unsets rather than restoring it, so instances
    // must not overlap in time.
    explicit TrackServer(const std::string& value) { setenv("TRACK_SERVER", value.c_str(), 1); }
    ~TrackServer() { unsetenv("TRACK_SERVER"); }
};

}  // namespace

TEST(UploadEvents, PostsTheBatchUnchangedToEvents) {
    libtest::LoopbackServer server;
    std::mutex m;
    std::vector<Received> got;
    int status = 204;
    // status is captured by reference, so setting it later changes the next reply; m guards got
    // because the handler runs on the server's threads.
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        got.push_back({req.method, req.target, req.get_header_value("content-type"), req.body});
        res.status = status;
    };
    server.http().Post(".*", record);
    server.start();

    const std::string batch = "{\"events\":[{\"n\":\"open\",\"t\":\"한글 \\u0000\"}],\"iid\":\"x\"}\n";
    // The empty base and those ending in one or three slashes must all reach "/events".
    for (std::string base : {server.url(""), server.url("/"), server.url("///")}) {
        TrackServer env(base);
        auto r = upload_events(batch);
        ASSERT_TRUE(r) << r.error();
    }
    {
        TrackServer env(server.url("/c?k=v"));
        ASSERT_TRUE(upload_events(batch));
    }
    // Three uploads from the loop plus the one with a query string.
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].method, "POST");
        EXPECT_EQ(got[i].path, "/events");
        EXPECT_EQ(got[i].content_type, "application/json");
        EXPECT_EQ(got[i].body, batch);
    }
    EXPECT_EQ(got[3].path, "/c?k=v/events");  // the base is joined as text

    TrackServer env(server.url(""));
    status = 404;
    EXPECT_EQ(upload_events(batch).error(), "HTTP 404 Not Found");
    status = 500;
    EXPECT_EQ(upload_events(batch).error(), "HTTP 500 Internal Server Error");
}

TEST(UploadEvents, NeedsACollector) {
    unsetenv("TRACK_SERVER");
    EXPECT_EQ(upload_events("{}").error(), "TRACK_SERVER 미설정");
    TrackServer empty("");
    EXPECT_EQ(upload_events("{}").error(), "TRACK_SERVER 미설정");
}

TEST(UploadEvents, TransportFailuresAreChained) {
    {
        TrackServer env("/");  // "/events" is no absolute address
        auto r = upload_events("{}");
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("/events"), std::string::npos) << r.error();
    }
    // Starting then stopping leaves a port with no listener, so the connection fails and the error
    // should add a cause after ": ".
    libtest::LoopbackServer closed;
    closed.start();
    std::string base = closed.url("");
    closed.stop();
    TrackServer env(base);
    auto r = upload_events("{}");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(": "), std::string::npos) << r.error();
}
