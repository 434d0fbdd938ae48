/*
 * Turns "brindalvoke:" links into page events and command answers. on_start stores a start's links
 * under DeepLinkState's mutex and passes a later start's links to deep_link_listener. That
 * listener emits only once initial_deep_link has set front_ready. initial_page and
 * initial_deep_link look at the current links before the process's own arguments. Page links go
 * through page_or_reject before they reach the page.
 */
#include "lib/net/deep_links.h"

#include "lib/app/log.h"
#include "lib/app/nav_filter.h"
#include "lib/text/url.h"
#include "lib/text/utf8_text.h"

namespace brindal {

namespace {

// The query of an absolute URL as the URL parser cuts it: leading and
// trailing blanks and controls dropped, tabs and line breaks removed, the
// fragment cut off at the first "#".
std::string query_of(std::string_view text) {
    // Bytes up to 0x20 count as blanks and controls, so " brindalvoke:x?page=a " still yields
    // "page=a".
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    std::string clean;
    for (char c : text.substr(b, e - b))
        if (c != '\t' && c != '\n' && c != '\r') clean.push_back(c);
    // Everything from the first "#" goes, so "?url=a#b&page=c" leaves only "url=a".
    clean = clean.substr(0, clean.find('#'));
    size_t q = clean.find('?');
    return q == std::string::npos ? std::string() : clean.substr(q + 1);
}

// Scans the pairs in query order and answers the first non-empty value under any of the keys; an
// empty value counts as absent, so "page=&page=x" gives "x".
std::optional<std::string> first_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::initializer_list<std::string_view> keys) {
    for (const auto& [k, v] : pairs) {
        if (v.empty()) continue;
        for (auto key : keys)
            if (k == key) return v;
    }
    return std::nullopt;
}

Json answer_of(std::optional<std::string> text) { return text ? Json(*text) : Json(nullptr); }

std::optional<std::vector<std::string>> current_links(DeepLinkState& state) {
    std::lock_guard lock(state.mutex);
    return state.current_links;
}

// The first text of `texts` that is a link.
std::optional<DeepLink> first_link(const std::vector<std::string>& texts) {
    for (const auto& t : texts)
        if (auto link = parse_link(t)) return link;
    return std::nullopt;
}

}  // namespace

std::optional<DeepLink> parse_deep_link(std::string_view raw) {
    // Arguments may be any bytes; links are text.
    std::string text = utf8_lossy(raw);
    auto url = parse_url(text);
    // Only this program's scheme is accepted; the query is then cut from the text itself, not
    // taken from the parsed URL.
    if (!url || url->scheme != "brindalvoke") return std::nullopt;
    auto pairs = form_pairs(query_of(text));
    // A page value wins over any manifest value in the same link.
    if (auto page = first_value(pairs, {"page"})) return DeepLink{DeepLink::Kind::Page, *page};
    auto anchor = first_value(pairs, {"loc"});
    // Both keys share one pass in query order, so "manifest=a&url=b" gives "a".
    auto manifest = first_value(pairs, {"url", "manifest"});
    if (!manifest) return std::nullopt;
    if (!anchor) return DeepLink{DeepLink::Kind::Manifest, *manifest};
    // loc replaces the manifest's own fragment: "m#x" with loc "y" gives "m#y".
    return DeepLink{DeepLink::Kind::Manifest, manifest->substr(0, manifest->find('#')) + "#" + *anchor};
}

std::optional<DeepLink> parse_link(std::string_view text) { return parse_deep_link(text); }

std::vector<std::string> links_of_start(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    // Index 0 is the program path and is skipped; each link is kept in its original bytes, not its
    // lossy text.
    for (size_t i = 1; i < args.size(); ++i) {
        auto url = parse_url(utf8_lossy(args[i]));
        if (url && url->scheme == "brindalvoke") out.push_back(args[i]);
    }
    return out;
}

void on_start(DeepLinkState& state, const std::vector<std::string>& args, bool first_start, const EmitEvent& emit) {
    auto links = links_of_start(args);
    if (links.empty()) return;  // nothing handed over: the current links stay
    {
        std::lock_guard lock(state.mutex);
        state.current_links = links;
    }
    // On the first start only the stored links count, because the page fetches them itself through
    // the initial commands.
    if (!first_start) deep_link_listener(state, links, emit);
}

void deep_link_listener(DeepLinkState& state, const std::vector<std::string>& urls, const EmitEvent& emit) {
    // Before the page is ready links are dropped here; on_start has already stored them for the
    // initial commands.
    if (!state.front_ready.load()) return;
    for (const auto& u : urls) {
        auto link = parse_link(u);
        if (!link) continue;
        if (link->kind == DeepLink::Kind::Manifest) {
            if (emit) emit("open-manifest", Json(link->text));
        } else if (auto page = page_or_reject(link->text, emit)) {
            if (emit) emit("open-page", Json(*page));
        }
    }
}

std::optional<std::string> page_or_reject(const std::string& address, const EmitEvent& emit) {
    if (page_allowed(address)) return address;
    log_warn(kNetLogTarget, "page 딥링크 거부 — 허용 목록에 없는 주소: " + address);
    Json payload = Json::object();
    payload["detail"] = "page 딥링크 거부: " + address;
    payload["userMessage"] = "이 링크는 열 수 없는 주소입니다.";
    if (emit) emit("open-error", payload);
    return std::nullopt;
}

Json initial_page(DeepLinkState& state, const EmitEvent& emit) {
    // When the first current link is missing or is not a page link, the first link of the
    // process's own arguments is tried next.
    if (auto links = current_links(state)) {
        auto link = first_link(*links);
        if (link && link->kind == DeepLink::Kind::Page) return answer_of(page_or_reject(link->text, emit));
    }
    auto link = first_link(state.process_args);
    if (link && link->kind == DeepLink::Kind::Page) return answer_of(page_or_reject(link->text, emit));
    return nullptr;
}

Json initial_deep_link(DeepLinkState& state) {
    // The flag is set before the links are read, so links handed over from now on go to the
    // listener as events.
    state.front_ready.store(true);
    std::optional<DeepLink> link;
    if (auto links = current_links(state)) link = first_link(*links);
    if (!link) link = first_link(state.process_args);
    // A page link here answers null; initial_page is the command that answers page links.
    if (link && link->kind == DeepLink::Kind::Manifest) return link->text;
    return nullptr;
}

void register_deep_link_commands(DeepLinkState& state) {
    // Both bodies capture the state by reference, so the state must live as long as the registered
    // commands.
    set_command_body("initial_deep_link",
                     [&state](const CommandCall&) -> pubcore::Result<Answer> { return Answer(initial_deep_link(state)); });
    set_command_body("initial_page", [&state](const CommandCall& call) -> pubcore::Result<Answer> {
        return Answer(initial_page(state, call.emit));
    });
}

}  // namespace brindal
