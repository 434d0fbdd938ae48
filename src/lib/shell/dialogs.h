// The page's message dialogs (notices, questions and confirmations), modal
// over the window "main". The answer names the button chosen: "Ok",
// "Cancel", "Yes", "No", or a custom label.
#pragma once

#include <functional>
#include <string>

#include "lib/app/command_api.h"

namespace brindal {

// Shows the dialog described by the page's arguments {message, title?, kind?
// ("info" | "warning" | "error"), buttons? ("Ok" | "OkCancel" | "YesNo" |
// "YesNoCancel"), okButtonLabel?, cancelButtonLabel?} and calls `done` once
// with the answer (on the main thread).
void show_message_dialog(const Json& args, std::function<void(pubcore::Result<Json>)> done);

}  // namespace brindal
