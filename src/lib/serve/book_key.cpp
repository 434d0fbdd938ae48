#include "lib/serve/book_key.h"

#include <sys/stat.h>

#include "pubcore/digest.h"
#include "pubcore/paths.h"

namespace brindal {

std::string sha256_hex(std::string_view bytes) { return pubcore::sha256_hex(bytes); }

std::string book_key(const pubcore::Book& book) {
    const std::string& path = book.source.path;
    unsigned long long size = 0;
    long long mtime = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        size = static_cast<unsigned long long>(st.st_size);
        mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<long long>(st.st_mtim.tv_sec);
    }
    std::string text = pubcore::utf8_lossy(path) + "|" + std::to_string(size) + "|" +
                       std::to_string(mtime);
    return sha256_hex(text).substr(0, 16);
}

}  // namespace brindal
