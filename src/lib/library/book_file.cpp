/*
 * Reads a file's device, inode and size through stat, and compares them with what was recorded
 * when the book was opened.
 */
#include "lib/library/book_file.h"

#include <sys/stat.h>

namespace brindal {

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    // A path that no longer names anything gives nothing; stat follows symbolic links.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size)};
}

bool still_the_opened_file(const std::optional<FileIdentity>& opened, const std::string& path) {
    if (!opened) return true;
    // A moved file fails stat, a replacing file has another inode, and a rewritten one usually
    // differs in size; each makes the identities unequal.
    return file_identity(path) == opened;
}

}  // namespace brindal
