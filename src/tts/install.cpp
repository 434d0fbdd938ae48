/*
 * Installs one catalogue voice. install_blocking checks every file's first address, registers the
 * voice folder in the shared lock set and runs install_locked. That function evicts the voice from
 * the cache, downloads each file in catalogue order into a fresh staging folder, checks configured
 * digests, writes the digest list and swaps the staging folder into the voice folder. One Reporter
 * and one received counter span all files, so progress runs against the catalogue total. The first
 * failure stops the loop, and the staging folder is removed on every path.
 */
#include "tts/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "pubcore/digest.h"
#include "tts/download_rule.h"
#include "tts/progress.h"
#include "tts/staging.h"

namespace brindal::tts {

namespace fs = std::filesystem;

namespace {

std::string fs_error(const std::string& what, const std::error_code& ec) { return what + ": " + ec.message(); }
std::string errno_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file being written; closed on every path.
struct OutFile {
    // -1 means nothing is open. Code that closes fd itself resets it to -1, so the destructor
    // never closes it a second time.
    int fd = -1;
    ~OutFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Where one file comes from and what it may be.
struct FileSource {
    std::string url;
    std::optional<std::string> digest;  // the configured SHA-256, if any
    uint64_t cap = 0;                   // the largest body accepted
};

FileSource source_of(const CatalogSettings& settings, const CatalogEntry& entry, const VoiceFile& file) {
    // A file with a digest is capped at its catalogue size. Without a digest, the vocoder entry's
    // cap becomes 2 × 101424195 = 202848390 bytes.
    FileSource s{download_address(settings, file), configured_digest(settings, entry, file), file.size};
    // A file that cannot be checked against a digest may still differ from
    // the catalogue's idea of it, but not without bound.
    if (!s.digest) s.cap = file.size * 2;
    return s;
}

std::string too_large_text(const std::string& name, const FileSource& source, uint64_t size) {
    return name + ": the download from " + source.url + " is larger than " +
           (source.digest ? "its catalogue size of " + std::to_string(size) + " bytes"
                          : std::to_string(source.cap) + " bytes, twice its catalogue size");
}

// Downloads one file into the staging folder; answers its SHA-256.
pubcore::Result<std::string> download_file(const VoiceFile& file, const FileSource& source, const fs::path& target,
                                           Reporter& reporter, uint64_t& received,
                                           const InstallOptions& options) {
    const std::string& url = source.url;
    pubcore::Sha256 md;
    OutFile out;
    std::string error;

    // A per-file copy of the caller's options, so one file's cap and redirect check never carry
    // over to the next.
    http::GetOptions http = options.http;
    http.max_body_bytes = source.cap;
    if (!source.digest) {
        // Every hop of an unverified file keeps to the same rule as its
        // first address.
        http.on_redirect = [&file](const http::ResponseHead&,
                                   const std::string& next) -> pubcore::Result<http::RedirectAction> {
            if (!unverified_download_allowed(next)) return pubcore::fail(unverified_download_refusal(file.name, next));
            return http::RedirectAction::Follow;
        };
    }
    // The output file is created only after a 2xx head, so an error status leaves no file behind.
    // Returning false stops the transfer, with error set.
    auto on_head = [&](const http::ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
            error = "HTTP " + http::status_text(head.status) + " for " + url;
            return false;
        }
        out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out.fd < 0) {
            error = errno_error(target.string());
            return false;
        }
        return true;
    };
    // The same slices are hashed and written, so the digest covers exactly the bytes on disk. A
    // short write is resumed and EINTR is retried.
    auto on_data = [&](std::string_view piece) {
        // libcurl hands over at most its buffer size; keep to one 64 KiB
        // window per step so progress and memory stay as designed.
        while (!piece.empty()) {
            auto part = piece.substr(0, kDownloadBuffer);
            piece.remove_prefix(part.size());
            md.update(part);
            size_t done = 0;
            while (done < part.size()) {
                ssize_t w = ::write(out.fd, part.data() + done, part.size() - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    error = errno_error(target.string());
                    return false;
                }
                done += static_cast<size_t>(w);
            }
            received += part.size();
            // received can pass the total, because a file without a digest may exceed its
            // catalogue size, so the reported count is held at the total.
            reporter.tick(std::min(received, reporter.total));
        }
        return true;
    };
    auto result = http::get(url, http, on_head, on_data);
    // A callback's own error is checked first, since it says why the transfer stopped. The size
    // cap comes next, then the client's failure chain.
    if (!error.empty()) return pubcore::fail(error);
    if (result.too_large) return pubcore::fail(too_large_text(file.name, source, file.size));
    if (result.failure) return pubcore::fail(result.failure->chain(" \u2190 "));
    if (out.fd < 0) return pubcore::fail("no response body from " + url);  // defensive
    // A failed close fails the download. fd is reset on both paths so the destructor leaves it
    // alone.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return pubcore::fail(errno_error(target.string()));
    }
    out.fd = -1;
    std::string digest = md.finish_hex();
    if (digest.empty()) return pubcore::fail("cannot finish a SHA-256 digest");
    return digest;
}

// The SHA-256 of each installed file, in the format sha256sum reads.
pubcore::Status record_digests(const fs::path& staging, const CatalogEntry& entry,
                               const std::vector<std::string>& digests) {
    std::string text;
    // digests must hold one entry per catalogue file, in the same order. install_locked ensures
    // this by calling here only after every download has succeeded. Each line is the digest, two
    // spaces, then the file name.
    for (size_t i = 0; i < entry.files.size(); ++i) text += digests[i] + "  " + entry.files[i].name + "\n";
    const fs::path path = staging / kInstalledDigestsFile;
    OutFile out;
    out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out.fd < 0) return pubcore::fail(errno_error(path.string()));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(out.fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return pubcore::fail(errno_error(path.string()));
        done += static_cast<size_t>(w);
    }
    const int rc = ::close(out.fd);
    out.fd = -1;
    if (rc != 0) return pubcore::fail(errno_error(path.string()));
    return pubcore::ok_status();
}

// Puts the staging folder in place of the voice folder. The old voice is
// moved aside first and only deleted once the new one is in place; when the
// swap fails the old voice goes back.
pubcore::Status swap_into_place(const fs::path& staging, const fs::path& voice, const fs::path& aside) {
    std::error_code ec;
    // A leftover aside folder from an earlier run is cleared so the rename below has a free name.
    fs::remove_all(aside, ec);
    bool moved_old = false;
    // symlink_status makes a link, even a dangling one, count as present, so it is moved aside and
    // never followed.
    if (fs::exists(fs::symlink_status(voice, ec))) {
        fs::rename(voice, aside, ec);
        if (ec) return pubcore::fail(fs_error(voice.string(), ec));
        moved_old = true;
    }
    fs::rename(staging, voice, ec);
    if (ec) {
        std::string text = fs_error(voice.string(), ec);
        if (moved_old) {
            std::error_code back;
            // The restore's own error is dropped and the message reports the swap failure. If the
            // restore also fails, the old voice stays under the aside name, where settle_staging
            // can later find it.
            fs::rename(aside, voice, back);
        }
        return pubcore::fail(text);
    }
    // The old voice is deleted only once the new one is in place; an error here does not undo the
    // install.
    fs::remove_all(aside, ec);
    return pubcore::ok_status();
}

pubcore::Status install_locked(const CatalogEntry& entry, const CatalogSettings& settings,
                               supertonic::TtsCache& cache, const EmitEvent& emit,
                               const InstallOptions& options) {
    // Eviction runs first; if it fails, nothing on disk has been touched yet.
    if (auto evicted = supertonic::evict_voice(cache, entry.folder); !evicted)
        return pubcore::fail(evicted.error());
    auto voices = voices_dir();
    if (!voices) return pubcore::fail(voices.error());
    std::error_code ec;
    fs::create_directories(*voices, ec);
    if (ec) return pubcore::fail(fs_error(voices->string(), ec));

    const fs::path voice = *voices / entry.folder;
    const fs::path staging = *voices / (kStagingPrefix + entry.folder);
    const fs::path aside = *voices / (kAsidePrefix + entry.folder);

    // Anything left under the staging name is removed so each install starts empty. Only
    // create_directory's error is reported, because it overwrites ec.
    fs::remove_all(staging, ec);
    fs::create_directory(staging, ec);
    pubcore::Status result = pubcore::ok_status();
    if (ec) {
        result = pubcore::fail(fs_error(staging.string(), ec));
    } else {
        Reporter reporter{emit, entry.id, "download", total_size(entry), 0};
        uint64_t received = 0;
        std::vector<std::string> digests;
        for (const auto& file : entry.files) {
            const FileSource source = source_of(settings, entry, file);
            auto got = download_file(file, source, staging / file.name, reporter, received, options);
            if (!got) {
                result = pubcore::fail(got.error());
                break;
            }
            // Only a file with a configured digest is compared. The others are accepted, and their
            // computed digest is still recorded.
            if (source.digest && *got != *source.digest) {
                result = pubcore::fail("sha256 mismatch for " + file.name + ": expected " + *source.digest +
                                       ", got " + *got);
                break;
            }
            digests.push_back(*got);
        }
        if (result) {
            // A final tick at the total always sends a closing progress event, even when the bytes
            // received fell short of the catalogue total.
            reporter.tick(reporter.total);
            result = record_digests(staging, entry, digests);
        }
        if (result) result = swap_into_place(staging, voice, aside);
    }
    fs::remove_all(staging, ec);
    if (result && emit) {
        try {
            // The "done" event carries zeros for both counts, and a failure to emit it does not
            // change the result.
            emit(kProgressEvent, progress_json(entry.id, "done", 0, 0));
        } catch (...) {
        }
    }
    return result;
}

}  // namespace

pubcore::Status install_blocking(const CatalogEntry& entry, const CatalogSettings& settings,
                                 InstallLocks& locks, supertonic::TtsCache& cache, const EmitEvent& emit,
                                 const InstallOptions& options) {
    // Refuse before touching anything when a file without a digest would
    // come over plain http from another machine.
    for (const auto& file : entry.files) {
        const FileSource source = source_of(settings, entry, file);
        // download_file checks the same rule again on every redirect. Here it refuses a bad first
        // address before the locks, the cache or any folder is touched.
        if (!source.digest && !unverified_download_allowed(source.url))
            return pubcore::fail(unverified_download_refusal(file.name, source.url));
    }
    {
        auto held = locks.lock();
        if (!held) return pubcore::fail(held.error());
        // A second install of the same folder while one is running fails at once with
        // kInstallRunning; it does not wait.
        if (!(*held)->insert(entry.folder).second) return pubcore::fail(kInstallRunning);
    }
    // Whatever happens from here on, the name leaves the set again.
    struct Unregister {
        InstallLocks& locks;
        const std::string& folder;
        // The guard from the block above has already been released, so the downloads run without
        // it held; the destructor takes it again only to erase the name.
        ~Unregister() {
            auto held = locks.lock();
            if (held) (*held)->erase(folder);
        }
    } unregister{locks, entry.folder};
    return install_locked(entry, settings, cache, emit, options);
}

}  // namespace brindal::tts
