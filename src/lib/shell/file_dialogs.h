// The window-bound parts of the library commands: the native file chooser
// for the pickers and clearing the web view's stores before a wipe.
#pragma once

#include "lib/library/library_commands.h"

namespace brindal {

LibraryPlatform library_platform();

}  // namespace brindal
