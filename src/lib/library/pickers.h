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

// The dialog's pattern for one extension, matching it in any letter case:
// "epub" gives "*.[eE][pP][uU][bB]", so "BOOK.EPUB" is offered as well.
// ASCII letters match in both cases; every other character is kept as is.
std::string extension_pattern(const std::string& extension);

// The chosen existing file's path, nothing when the dialog was closed
// without a choice, or the dialog service's error text.
using PickFile = std::function<pubcore::Result<std::optional<std::string>>(const FileFilter&)>;

// Remembers the choice so open_epub admits it for the rest of the run.
pubcore::Result<std::optional<std::string>> pick_publication(const std::vector<std::string>& extensions,
                                                             PickedPaths& picked, const PickFile& pick_file);

// The chosen image as a "data:" URL.
pubcore::Result<std::optional<std::string>> pick_image(const PickFile& pick_file);

}  // namespace brindal
