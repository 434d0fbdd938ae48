// The open book's file, followed while it is read. A Book keeps no file
// open: every read opens the path again. So when the file is moved out of
// the library or replaced while the book is open, the reads would fail one
// by one (or read another book's bytes); instead the server says the book is
// no longer there.
#pragma once

#include <optional>
#include <string>

#include "lib/app/app_state.h"

namespace brindal {

// The file the path names now (symbolic links followed), or nothing.
std::optional<FileIdentity> file_identity(const std::string& path);

// False when the file the book was made current from is no longer at its
// path, or another file is; true when nothing was recorded to compare.
bool still_the_opened_file(const std::optional<FileIdentity>& opened, const std::string& path);

}  // namespace brindal
