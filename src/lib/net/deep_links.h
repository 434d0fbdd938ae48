// Links of the program's own scheme "brindalvoke": a manifest link (the
// address of a publication manifest, maybe with an anchor) or a page link
// (an http(s) page to show). Links reach the page as the events
// "open-manifest" / "open-page" while it runs, and through the commands
// initial_deep_link / initial_page when it starts. Until the page has asked
// initial_deep_link (the front-ready flag), links only update the current
// links, so none is sent before the page can hear it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/command_api.h"

namespace brindal {

struct DeepLink {
    enum class Kind { Manifest, Page };
    Kind kind;
    std::string text;  // manifest address ("#anchor" maybe), or page address
};

std::optional<DeepLink> parse_deep_link(std::string_view text);
// The one entry every caller below uses.
std::optional<DeepLink> parse_link(std::string_view text);

// What the deep-link side keeps for the life of the process.
struct DeepLinkState {
    std::atomic<bool> front_ready{false};
    std::mutex mutex;                                       // guards current_links
    std::optional<std::vector<std::string>> current_links;  // latest links handed over
    std::vector<std::string> process_args;                  // this process's own, path first
};

// The "brindalvoke:" arguments of one start, in order.
std::vector<std::string> links_of_start(const std::vector<std::string>& args);

// One start of the program: the first start's links become the current
// links; a later start's links (forwarded by the running instance) replace
// them and go to the listener.
void on_start(DeepLinkState& state, const std::vector<std::string>& args, bool first_start, const EmitEvent& emit);

// Forwards each link as "open-manifest" / "open-page" once the page is ready;
// drops them before.
void deep_link_listener(DeepLinkState& state, const std::vector<std::string>& urls, const EmitEvent& emit);

// The address when PAGE_ORIGINS allows it; otherwise a warning, the event
// "open-error" and nothing.
std::optional<std::string> page_or_reject(const std::string& address, const EmitEvent& emit);

// Command answers (a JSON string or null; never an error).
Json initial_page(DeepLinkState& state, const EmitEvent& emit);
Json initial_deep_link(DeepLinkState& state);

void register_deep_link_commands(DeepLinkState& state);

}  // namespace brindal
