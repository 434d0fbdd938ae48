/*
 * Registers the deep-link, remote-opening and upload commands, then installs the launch handler
 * that hands each start's arguments and the event emitter to on_start. The handler refers to one
 * process-wide deep-link state by reference.
 */
#include "lib/shell/deep_link_hook.h"

#include "lib/net/deep_links.h"
#include "lib/app/process_args.h"
#include "lib/net/remote_download.h"
#include "lib/shell/bridge.h"
#include "lib/shell/launch_args.h"
#include "lib/net/upload_events.h"

namespace brindal {

namespace {

DeepLinkState& deep_link_state() {
    // Never deleted, so the reference the launch handler captures stays valid however late a start
    // arrives.
    static DeepLinkState* state = new DeepLinkState();  // lives to the end of the process
    return *state;
}

}  // namespace

void register_link_commands(ManagedState& state) {
    DeepLinkState& links = deep_link_state();
    links.process_args = process_args();
    register_deep_link_commands(links);
    register_remote_commands(state.current_book);
    register_upload_commands();
    set_launch_handler([&links](const std::vector<std::string>& args, bool first_start) {
        on_start(links, args, first_start, event_emitter());
    });
}

}  // namespace brindal
