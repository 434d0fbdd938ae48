// Deep links of the program's scheme: parsing, the listener around the
// front-ready flag, page links against PAGE_ORIGINS, and the start-up answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "lib/net/deep_links.h"

using namespace brindal;

namespace {

// One recorded call of the emit callback: the event name and its payload, kept in call order by
// Recorder.
struct Sent {
    std::string event;
    Json payload;
};

// Collects every event sent through the callback returned by emit(); the lambda captures this, so
// the Recorder must stay in scope for as long as that callback can be called.
struct Recorder {
    std::vector<Sent> sent;
    EmitEvent emit() {
        return [this](const std::string& e, const Json& p) { sent.push_back({e, p}); };
    }
};

// Sets the variable to value, or unsets it when value is nullopt, for the life of the object; the
// destructor puts back whatever was there before, or unsets it if nothing was.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a std::string before setenv runs, because the pointer
        // getenv returned need not stay valid once the environment changes.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the object; the tests pass
    // string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Folds a parse result into one string, "page X", "manifest X" or "none", so each table row
// compares a single value.
std::string describe(const std::optional<DeepLink>& link) {
    if (!link) return "none";
    return (link->kind == DeepLink::Kind::Page ? "page " : "manifest ") + link->text;
}

}  // namespace

// The rows pin the precedence rules: a non-empty page beats url in either order, an empty value
// falls through to the next key, the first of manifest or url wins, a non-empty loc replaces the
// fragment (#5 becomes #12), '+' decodes to a space, the scheme matches in any case, a real
// fragment ends the query, and an undecodable %FF byte becomes U+FFFD.
TEST(DeepLinks, ParseTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"brindalvoke://open?url=https%3A%2F%2Fh%2Fm.json", "manifest https://h/m.json"},
        {"brindalvoke://open?url=a&page=https%3A%2F%2Fp%2F", "page https://p/"},
        {"brindalvoke://open?page=https%3A%2F%2Fp%2F&url=a", "page https://p/"},
        {"brindalvoke://open?page=&url=a", "manifest a"},
        {"brindalvoke://open?url=&manifest=https://h/m2.json", "manifest https://h/m2.json"},
        {"brindalvoke://open?manifest=first&url=second", "manifest first"},
        {"brindalvoke://open?loc=12&url=https://h/m.json%235", "manifest https://h/m.json#12"},
        {"brindalvoke://open?url=https://h/m.json%235&loc=12", "manifest https://h/m.json#12"},
        {"brindalvoke://open?url=https://h/m.json%235", "manifest https://h/m.json#5"},
        {"brindalvoke://open?url=https://h/m.json%235&loc=", "manifest https://h/m.json#5"},
        {"brindalvoke://open?url=a+b%20c%ED%95%9C", "manifest a b c한"},
        {"BRINDALVOKE://open?url=x", "manifest x"},
        {"brindalvoke:open?url=x#frag&url=y", "manifest x"},
        {"brindalvoke://open?other=1", "none"},
        {"brindalvoke://open", "none"},
        {"https://h/?url=x", "none"},
        {"not a url", "none"},
        {"brindalvoke://open?url=%FF", "manifest \xEF\xBF\xBD"},
    };
    // Streaming the input after the check names the failing row in the test output.
    for (const auto& [text, expected] : cases) EXPECT_EQ(describe(parse_link(text)), expected) << text;
}

TEST(DeepLinks, ListenerForwardsOnlyAfterTheFrontIsReady) {
    EnvVar origins("PAGE_ORIGINS", "https://ok.example");
    DeepLinkState state;
    Recorder rec;
    // A fixed argument list keeps the start-up answers from depending on how the test binary was
    // launched.
    state.process_args = {"/usr/bin/brindalvoke"};
    // A second start before the page asked: nothing sent, but kept as the current links.
    on_start(state, {"/usr/bin/brindalvoke", "brindalvoke://o?url=early"}, false, rec.emit());
    EXPECT_TRUE(rec.sent.empty());
    // This call is the page asking for its first link.
    EXPECT_EQ(initial_deep_link(state), Json("early"));

    // The same false argument as before, yet events now go out; between the two starts only
    // initial_deep_link was called. The program path, --flag and the link that parses to nothing
    // produce no event.
    on_start(state,
             {"/usr/bin/brindalvoke", "--flag", "brindalvoke://o?url=m1", "brindalvoke://o?x=1",
              "brindalvoke://o?page=https%3A%2F%2Fok.example%2Fa", "brindalvoke://o?page=https%3A%2F%2Fbad.example%2F"},
             false, rec.emit());
    ASSERT_EQ(rec.sent.size(), 3u);  // no "open-page" for the refused address
    EXPECT_EQ(rec.sent[0].event, "open-manifest");
    EXPECT_EQ(rec.sent[0].payload, Json("m1"));
    EXPECT_EQ(rec.sent[1].event, "open-page");
    EXPECT_EQ(rec.sent[1].payload, Json("https://ok.example/a"));
    EXPECT_EQ(rec.sent[2].event, "open-error");
    // The whole dump is compared, so both the key order and the exact texts of the refusal payload
    // are fixed by this line.
    EXPECT_EQ(rec.sent[2].payload.dump(),
              R"({"detail":"page 딥링크 거부: https://bad.example/","userMessage":"이 링크는 열 수 없는 주소입니다."})");
    // Each later link produces exactly one event.
    on_start(state, {"/usr/bin/brindalvoke", "brindalvoke://o?manifest=m2"}, false, rec.emit());
    ASSERT_EQ(rec.sent.size(), 4u);
    EXPECT_EQ(rec.sent[3].event, "open-manifest");
    EXPECT_EQ(rec.sent[3].payload, Json("m2"));
}

// With PAGE_ORIGINS unset no origin is allowed: the page link is refused, the call returns
// nullopt, and exactly one event carrying the detail text is emitted.
TEST(DeepLinks, PageLinkIsRefusedWithoutOrigins) {
    EnvVar origins("PAGE_ORIGINS", std::nullopt);
    Recorder rec;
    EXPECT_EQ(page_or_reject("https://p.example/x", rec.emit()), std::nullopt);
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0].payload["detail"], "page 딥링크 거부: https://p.example/x");
}

TEST(DeepLinks, StartUpAnswersFromCurrentLinksThenArguments) {
    EnvVar origins("PAGE_ORIGINS", "https://ok.example");
    Recorder rec;
    {
        // Current links hold a manifest link: initial_page falls back to the arguments.
        DeepLinkState state;
        state.process_args = {"/bin/b", "brindalvoke://o?page=https%3A%2F%2Fok.example%2Fp"};
        // Passing true is what sets front_ready, as checked three lines down; this start emits
        // nothing.
        on_start(state, {"/bin/b", "brindalvoke://o?url=m"}, true, rec.emit());
        EXPECT_EQ(initial_page(state, rec.emit()), Json("https://ok.example/p"));
        EXPECT_EQ(initial_deep_link(state), Json("m"));
        EXPECT_TRUE(state.front_ready.load());
    }
    {
        // A page link decides initial_deep_link: null.
        DeepLinkState state;
        state.process_args = {"/bin/b", "brindalvoke://o?url=from-args"};
        on_start(state, {"/bin/b", "brindalvoke://o?page=https%3A%2F%2Fok.example%2Fq"}, true, rec.emit());
        // The current links win even over a manifest link in the arguments: the page link there
        // makes the answer null rather than "from-args".
        EXPECT_EQ(initial_deep_link(state), Json(nullptr));
        EXPECT_EQ(initial_page(state, rec.emit()), Json("https://ok.example/q"));
    }
    {
        // No current links: the first parsable argument.
        DeepLinkState state;
        // --size=1x1 and the link without a known key are both skipped; a1 is the first argument
        // that parses.
        state.process_args = {"/bin/b", "--size=1x1", "brindalvoke://o?nothing=1", "brindalvoke://o?url=a1"};
        EXPECT_EQ(initial_deep_link(state), Json("a1"));
        EXPECT_EQ(initial_page(state, rec.emit()), Json(nullptr));
    }
    {
        DeepLinkState state;
        state.process_args = {"/bin/b"};
        EXPECT_EQ(initial_deep_link(state), Json(nullptr));
        EXPECT_EQ(initial_page(state, rec.emit()), Json(nullptr));
    }
    // None of these calls emitted: the starts with true only recorded their links, and every page
    // address was within the allowed origin.
    EXPECT_TRUE(rec.sent.empty());
}
