// The page <-> back-end bridge: the script message handler "brindalvoke"
// that takes the page's {cmd, args} messages and replies with
// {"ok":true,"value":...} / {"ok":false,"error":"..."} or raw bytes, and the
// event path to window.__brindalvokeEvent(name, payloadText).
//
// Only the window's own page may command: the bridge script is injected into
// the top frame of app://localhost alone and stamps each message with a
// per-run key; messages without it, or arriving while the web view is on
// another origin, are refused.
#pragma once

#include <webkit2/webkit2.h>

#include "lib/app/command_api.h"

namespace brindal {

void install_bridge(WebKitUserContentManager* manager);

// Sends an event to the page; callable from any thread.
void emit_event(const std::string& name, const Json& payload);
EmitEvent event_emitter();

// True when the web view shows a page of app://localhost.
bool on_app_origin(WebKitWebView* view);

}  // namespace brindal
