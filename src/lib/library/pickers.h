// The two file pickers, window-free: the dialog itself is a function the GTK
// layer supplies (shell/file_dialogs.cpp), which blocks the calling worker
// until the user closes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/app_state.h"

namespace brindal {

struct FileFilter {
    std::string name;                     // "책", "이미지"
    std::vector<std::string> extensions;  // without the dot
};

// The chosen existing file's path, nothing when the dialog was closed
// without a choice, or the dialog service's error text.
using PickFile = std::function<pubcore::Result<std::optional<std::string>>(const FileFilter&)>;

// Remembers the choice so open_epub admits it for the rest of the run.
pubcore::Result<std::optional<std::string>> pick_publication(const std::vector<std::string>& extensions,
                                                             PickedPaths& picked, const PickFile& pick_file);

// The chosen image as a "data:" URL.
pubcore::Result<std::optional<std::string>> pick_image(const PickFile& pick_file);

}  // namespace brindal
