/*
 * Builds the library's card list in one pass over the folder: each plain, regular, valid UTF-8
 * file becomes a LibraryEntry whose title, author and identifier come from its meta sidecar and
 * whose size and time come from lstat. A missing or stale sidecar makes the file be parsed and a
 * new sidecar written; a file that fails to parse is still listed, unreadable, under its file-name
 * title. The cover URL is set only when the cover sidecar is a regular file, and to_json gives the
 * page its object.
 */
#include "lib/library/library_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/library/file_ops.h"
#include "lib/library/library_paths.h"
#include "lib/library/library_store.h"
#include "lib/app/log.h"
#include "lib/app/serve_token.h"

namespace brindal {

namespace {

bool is_regular_following_links(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Fills title, author and identifier from the sidecar's value.
void fill_from_meta(LibraryEntry& e, const std::optional<nlohmann::json>& meta) {
    // A missing sidecar, a non-object value, a missing key or a non-string value gives nothing, so
    // a broken sidecar falls back to defaults instead of failing the list.
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!meta || !meta->is_object()) return std::nullopt;
        auto it = meta->find(key);
        if (it == meta->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto title = text("title");
    // An empty title or "Untitled" falls back to the file name: "book.epub" is titled "book".
    e.title = (title && !title->empty() && *title != "Untitled") ? *title : title_from_file_name(e.file);
    e.author = text("author");
    // A missing identifier becomes the empty string; a missing author stays absent and becomes
    // null in JSON.
    e.identifier = text("identifier").value_or("");
}

}  // namespace

Json to_json(const LibraryEntry& e) {
    Json j = Json::object();
    j["file"] = e.file;
    j["kind"] = e.kind;
    j["title"] = e.title;
    j["author"] = e.author ? Json(*e.author) : Json(nullptr);
    j["identifier"] = e.identifier;
    j["cover"] = e.cover ? Json(*e.cover) : Json(nullptr);
    j["size"] = e.size;
    j["openedAt"] = e.opened_at;
    j["readable"] = e.readable;
    j["current"] = e.current;
    return j;
}

std::string title_from_file_name(std::string name) {
    while (name.ends_with(".epub")) name.resize(name.size() - 5);
    return name;
}

std::string encode_cover_name(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // Bytes are unsigned so c >> 4 is 0 to 15: a space (0x20) becomes "%20", a byte 0xEA
        // becomes "%EA".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::vector<LibraryEntry> list_entries(const std::string& folder, const std::optional<std::string>& open_path) {
    std::vector<LibraryEntry> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    // Read once per listing; every cover URL starts with it.
    const std::string base = protocol_base();
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        // A name that is not valid UTF-8 or not a plain name gets no card at all.
        if (!is_valid_utf8(name) || !is_plain_name(name)) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // links and folders too

        const auto sidecars = sidecar_paths(path);
        LibraryEntry e;
        e.file = name;
        auto meta = read_meta(sidecars[0]);
        // Written for a file that has since been replaced: read the new one.
        const bool stale = meta && meta_is_stale(*meta, st);
        if (stale) meta.reset();
        if (meta) {
            e.readable = true;
        } else {
            // No usable sidecar: parse once and leave one behind for next time.
            auto book = is_valid_utf8(path) ? pubcore::open_any(path)
                                            : pubcore::Result<pubcore::Book>(pubcore::fail("bad path"));
            if (book) {
                write_meta(*book, path);
                // Re-read from disk, so the card shows what was stored; if the read finds nothing,
                // the file stays readable with file-name defaults.
                meta = read_meta(sidecars[0]);
                e.readable = true;
            } else {
                log_warn(kLibraryLogTarget, "서재: " + name + " 파싱 실패: " + book.error());
                // Nothing of the book that was there before stays on its card.
                if (stale)
                    for (const auto& side : {sidecars[0], sidecars[1]}) ::unlink(side.c_str());
            }
        }
        fill_from_meta(e, meta);
        // The cover sidecar is tested with stat, so a link to a regular file counts, unlike the
        // book itself.
        if (is_regular_following_links(sidecars[1])) e.cover = base + "~cover/" + encode_cover_name(name);
        e.size = static_cast<uint64_t>(st.st_size);
        // Times before 1970 are clamped to 0 rather than wrapping.
        e.opened_at = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
        // Compared component by component, so "dir//a.epub" and "dir/a.epub" both mark the card
        // current.
        e.current = open_path && same_path(*open_path, path);
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

}  // namespace brindal
