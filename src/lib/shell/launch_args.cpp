/*
 * Keeps the one launch handler and queues starts delivered before it exists, replaying them in
 * order once it is installed.
 */
#include "lib/shell/launch_args.h"

#include <utility>

namespace brindal {

namespace {
struct Launches {
    LaunchHandler handler;
    // Each queued start's arguments with its first_start flag.
    std::vector<std::pair<std::vector<std::string>, bool>> waiting;
};
Launches& launches() {
    static Launches l;
    return l;
}
}  // namespace

void set_launch_handler(LaunchHandler handler) {
    auto& l = launches();
    l.handler = std::move(handler);
    // Moved out first, so the list is empty before the replay and a handler that delivers again
    // reaches itself directly rather than the list being walked.
    auto waiting = std::move(l.waiting);
    l.waiting.clear();
    // An empty handler runs nothing, and the queued starts are dropped.
    if (l.handler)
        for (auto& [args, first] : waiting) l.handler(args, first);
}

void deliver_launch(std::vector<std::string> args, bool first_start) {
    auto& l = launches();
    if (l.handler)
        l.handler(args, first_start);
    else
        l.waiting.emplace_back(std::move(args), first_start);
}

}  // namespace brindal
