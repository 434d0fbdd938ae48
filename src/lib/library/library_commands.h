// Registers the bodies of the library, annotation, picker and wipe commands
// with the dispatcher. What needs the window (file dialogs, clearing the web
// view's stores) comes in through LibraryPlatform, which the GTK layer fills
// (shell/file_dialogs.h); without it the pickers answer an error and the
// wipe skips the web view.
#pragma once

#include <functional>

#include "lib/app/app_state.h"
#include "lib/library/pickers.h"

namespace brindal {

struct LibraryPlatform {
    PickFile pick_file;                    // blocks its worker until the dialog closes
    std::function<void()> clear_web_data;  // main thread; returns once the stores are cleared
    std::function<void()> exit_app;        // ends the process with status 0
};

void register_library_commands(CurrentBook& current, PickedPaths& picked, LibraryPlatform platform = {});

// The wipe_app_data body: clears the web view's data, deletes the
// application's folders, starts the exit timer; answers the deleted paths.
std::vector<std::string> wipe_app_data(const LibraryPlatform& platform);

}  // namespace brindal
