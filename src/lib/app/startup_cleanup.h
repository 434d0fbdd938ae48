// Unfinished downloads ("*.part" files) are removed from the library folder
// at start, so a broken transfer never lingers or looks like a publication.
#pragma once

#include <string>

namespace brindal {

// Deletes, as files, the entries of `folder` whose extension is exactly
// "part". Unreadable entries and failed deletions are passed over.
void remove_part_files(const std::string& folder);

}  // namespace brindal
