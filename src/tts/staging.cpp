/*
 * Recovers voice folders after an interrupted install. A staging or aside folder counts only when
 * every catalogue file in it matches the SHA256SUMS list the installer wrote. settle_staging first
 * moves such a folder into a missing voice folder, then deletes every staging and aside entry not
 * owned by a running install. settle_voices runs it while holding the install lock set.
 */
#include "tts/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

#include "pubcore/digest.h"
#include "supertonic/unicode.h"
#include "tts/install.h"

namespace brindal::tts {

namespace fs = std::filesystem;

namespace {

// The digest list holds one line per file; anything longer is not ours.
constexpr std::uintmax_t kMaxDigestList = 64 * 1024;

// name -> digest, from "<sha256>  <name>" lines; nothing when unreadable.
std::map<std::string, std::string> recorded_digests(const fs::path& folder) {
    std::map<std::string, std::string> out;
    const fs::path list = folder / kInstalledDigestsFile;
    std::error_code ec;
    // The list must be a regular file, not a link, and at most 64 KiB. Otherwise the map is empty,
    // and no voice passes staged_voice_complete.
    if (!fs::is_regular_file(fs::symlink_status(list, ec)) || fs::file_size(list, ec) > kMaxDigestList || ec)
        return out;
    std::string text;
    int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxDigestList) text.append(buf, n);
    ::close(fd);
    if (n < 0) return out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A line needs 64 digest characters, two spaces and a name of at least one character, 67
        // in all. Other lines are skipped, and a repeated name keeps its last digest.
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0) continue;
        out[line.substr(66)] = line.substr(0, 64);
    }
    return out;
}

// The file's SHA-256, or nothing when it cannot be read whole.
std::string file_digest(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    pubcore::Sha256 md;
    std::string buf(kDownloadBuffer, '\0');
    ssize_t n;
    for (;;) {
        n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        md.update(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
    // n is 0 only when the loop reached end of file. A read error gives an empty string, which
    // never equals a 64-character recorded digest.
    return n == 0 ? md.finish_hex() : std::string();
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void settle_one(const fs::path& voices, const CatalogEntry& entry) {
    const fs::path voice = voices / entry.folder;
    if (entry_exists(voice)) return;  // no swap under way; leftovers go below
    std::error_code ec;
    // Staging is tried first: a complete staging folder holds the new voice, whose list is written
    // only after every download passed, while aside holds the old voice. A failed rename falls
    // through to the next candidate.
    for (const char* prefix : {kStagingPrefix, kAsidePrefix}) {
        const fs::path candidate = voices / (prefix + entry.folder);
        if (staged_voice_complete(candidate, entry)) {
            fs::rename(candidate, voice, ec);
            if (!ec) return;
        }
    }
}

}  // namespace

bool staged_voice_complete(const fs::path& folder, const CatalogEntry& entry) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    const auto digests = recorded_digests(folder);
    // Extra files are ignored. Each catalogue file must be listed, be a regular file rather than a
    // link, and hash to its listed digest.
    for (const auto& file : entry.files) {
        auto recorded = digests.find(file.name);
        if (recorded == digests.end()) return false;
        const fs::path path = folder / file.name;
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
        if (file_digest(path) != recorded->second) return false;
    }
    return true;
}

void settle_staging(const fs::path& voices, const std::set<std::string>& installing,
                    const std::vector<CatalogEntry>& entries) {
    for (const auto& entry : entries)
        if (!installing.count(entry.folder)) settle_one(voices, entry);

    std::error_code ec;
    fs::directory_iterator it(voices, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = supertonic::u32_to_utf8(supertonic::utf8_to_u32(it->path().filename().string()));
        std::string rest;
        if (name.rfind(kStagingPrefix, 0) == 0)
            rest = name.substr(std::string_view(kStagingPrefix).size());
        else if (name.rfind(kAsidePrefix, 0) == 0)
            rest = name.substr(std::string_view(kAsidePrefix).size());
        else
            continue;
        if (installing.count(rest)) continue;
        std::error_code e2;
        fs::remove_all(it->path(), e2);  // a link is removed itself, never its target
    }
}

pubcore::Status settle_voices(InstallLocks& locks) {
    auto voices = voices_dir();
    if (!voices) return pubcore::fail(voices.error());
    auto held = locks.lock();
    if (!held) return pubcore::fail(held.error());
    settle_staging(*voices, **held, catalog());
    return pubcore::ok_status();
}

}  // namespace brindal::tts
