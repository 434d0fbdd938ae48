// The page <-> back-end bridge: the script message handler "brindalvoke"
// that takes the page's {cmd, args} messages and replies with
// {"ok":true,"value":...} / {"ok":false,"error":"..."}, or for raw bytes
// {"ok":true,"bytes":"<ticket>"}: the page fetches those from
// app://localhost/.answers/<ticket> (pending_answers.h; schemes.cpp serves
// them to the page alone), or, with "shared":true, takes them from the page
// extension (page_answers.h); and the event path to
// window.__brindalvokeEvent(name, payloadText).
//
// Only the window's own page may command: the bridge script is injected into
// the top frame of app://localhost alone and stamps each message with a
// per-run key; messages without it, or arriving while the web view is on
// another origin, are refused.
#pragma once

#include <webkit2/webkit2.h>

#include "lib/app/command_api.h"
#include "lib/app/pending_answers.h"

namespace brindal {

void install_bridge(WebKitUserContentManager* manager);

// Sends an event to the page; callable from any thread.
void emit_event(const std::string& name, const Json& payload);
EmitEvent event_emitter();

// The raw answers waiting for the page (main thread and schemes).
PendingAnswers& pending_answers();

// True when the web view shows a page of app://localhost.
bool on_app_origin(WebKitWebView* view);

}  // namespace brindal
