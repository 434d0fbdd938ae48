/*
 * Builds the two short keys of the open publication by hashing a text made of the file's stat
 * facts, the manifest's identifier and, for a ZIP source, a listing of its entries. Each helper
 * yields 0 or an empty string when its part cannot be read, so neither key ever fails; it just
 * rests on fewer facts.
 */
#include "lib/serve/book_key.h"

#include <sys/stat.h>

#include "pubcore/digest.h"
#include "pubcore/paths.h"
#include "pubcore/zip.h"

namespace brindal {

namespace {

struct FileFacts {
    unsigned long long size = 0;
    long long mtime = 0;
};

// stat follows symbolic links. When it fails, both facts stay 0. A modification time before the
// epoch is clamped to 0, so the key text never holds a minus sign.
FileFacts file_facts(const std::string& path) {
    FileFacts facts;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        facts.size = static_cast<unsigned long long>(st.st_size);
        facts.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<long long>(st.st_mtim.tv_sec);
    }
    return facts;
}

// Empty when the manifest or its "metadata" is not an object, or when "identifier" is absent or
// not a string. An identifier given as an array counts as absent.
std::string identifier_of(const nlohmann::json& manifest) {
    if (!manifest.is_object()) return "";
    auto metadata = manifest.find("metadata");
    if (metadata == manifest.end() || !metadata->is_object()) return "";
    auto id = metadata->find("identifier");
    return id != metadata->end() && id->is_string() ? id->get<std::string>() : "";
}

// One line per entry; a name never holds a NUL, so the lines cannot run into each other.
std::string zip_listing(const std::string& path) {
    // An archive that cannot be opened adds nothing, and the key then rests on size and identifier
    // alone. An entry "a.xhtml" with CRC 7 and 120 bytes adds "a.xhtml", a NUL, then "7:120" and a
    // newline.
    auto archive = pubcore::ZipArchive::open(path);
    if (!archive) return "";
    std::string listing;
    for (const auto& e : archive->entries()) {
        listing += e.name;
        listing += '\0';
        listing += std::to_string(e.crc32) + ":" + std::to_string(e.uncompressed_size) + "\n";
    }
    return listing;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return pubcore::sha256_hex(bytes); }

std::string book_key(const pubcore::Book& book) {
    const std::string& path = book.source.path;
    FileFacts facts = file_facts(path);
    std::string text = pubcore::utf8_lossy(path) + "|" + std::to_string(facts.size) + "|" +
                       std::to_string(facts.mtime);
    // The 16 hex characters keep 64 bits of the digest. For example, a 1000-byte "/b.epub"
    // modified at second 5 hashes "/b.epub|1000|5".
    return sha256_hex(text).substr(0, 16);
}

std::string content_key(const pubcore::Book& book) {
    std::string text = std::to_string(file_facts(book.source.path).size) + "|" +
                       identifier_of(book.manifest) + "|";
    // The "|" after the identifier separates it from the listing, which is empty for a file
    // source.
    if (book.source.kind == pubcore::Source::Kind::Zip) text += zip_listing(book.source.path);
    return sha256_hex(text).substr(0, 16);
}

}  // namespace brindal
