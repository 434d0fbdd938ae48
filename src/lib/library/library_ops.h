// The library commands as plain functions of their arguments and state:
// open_epub, library_list, library_open, library_remove. Failures are the
// Korean sentences the page shows, or lower-level error texts.
#pragma once

#include <string>
#include <vector>

#include "lib/app/app_state.h"
#include "lib/app/command_api.h"
#include "lib/library/library_list.h"

namespace brindal {

// The openings take `order`, their place among the page's openings
// (lib/library/openings.h); by default they are the latest.

// Makes a picked file, or a file inside the library folder, current; answers
// the base URL. Any other path is refused, also one that leaves the folder
// through ".." or a symbolic link.
pubcore::Result<std::string> open_epub(const std::string& path, CurrentBook& current, PickedPaths& picked,
                                       std::uint64_t order = next_command_order());

pubcore::Result<std::vector<LibraryEntry>> library_list(CurrentBook& current);

// Reopens a library file by name (its modification time becomes now).
pubcore::Result<std::string> library_open(const std::string& file, CurrentBook& current,
                                          std::uint64_t order = next_command_order());

// Deletes a library file and its sidecars; refuses the open publication.
pubcore::Status library_remove(const std::string& file, CurrentBook& current);

}  // namespace brindal
