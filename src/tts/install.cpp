#include "tts/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "pubcore/digest.h"
#include "tts/progress.h"

namespace brindal::tts {

namespace fs = std::filesystem;

namespace {

std::string fs_error(const std::string& what, const std::error_code& ec) { return what + ": " + ec.message(); }
std::string errno_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file being written; closed on every path.
struct OutFile {
    int fd = -1;
    ~OutFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Downloads one file into the staging folder; answers its SHA-256.
pubcore::Result<std::string> download_file(const std::string& url, const fs::path& target, uint64_t cap,
                                           Reporter& reporter, uint64_t& received,
                                           const InstallOptions& options) {
    pubcore::Sha256 md;
    OutFile out;
    std::string error;

    http::GetOptions http = options.http;
    http.max_body_bytes = cap;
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
            reporter.tick(std::min(received, reporter.total));
        }
        return true;
    };
    auto result = http::get(url, http, on_head, on_data);
    if (!error.empty()) return pubcore::fail(error);
    if (result.too_large)
        return pubcore::fail(target.filename().string() + ": the download from " + url +
                             " is larger than its catalogue size of " + std::to_string(cap) + " bytes");
    if (result.failure) return pubcore::fail(result.failure->chain(" \u2190 "));
    if (out.fd < 0) return pubcore::fail("no response body from " + url);  // defensive
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return pubcore::fail(errno_error(target.string()));
    }
    out.fd = -1;
    std::string digest = md.finish_hex();
    if (digest.empty()) return pubcore::fail("cannot finish a SHA-256 digest");
    return digest;
}

// Puts the staging folder in place of the voice folder. The old voice is
// moved aside first and only deleted once the new one is in place; when the
// swap fails the old voice goes back.
pubcore::Status swap_into_place(const fs::path& staging, const fs::path& voice, const fs::path& aside) {
    std::error_code ec;
    fs::remove_all(aside, ec);
    bool moved_old = false;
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
            fs::rename(aside, voice, back);
        }
        return pubcore::fail(text);
    }
    fs::remove_all(aside, ec);
    return pubcore::ok_status();
}

pubcore::Status install_locked(const CatalogEntry& entry, const CatalogSettings& settings,
                               supertonic::TtsCache& cache, const EmitEvent& emit,
                               const InstallOptions& options) {
    if (auto evicted = supertonic::evict_voice(cache, entry.folder); !evicted)
        return pubcore::fail(evicted.error());
    auto voices = voices_dir();
    if (!voices) return pubcore::fail(voices.error());
    std::error_code ec;
    fs::create_directories(*voices, ec);
    if (ec) return pubcore::fail(fs_error(voices->string(), ec));

    const fs::path voice = *voices / entry.folder;
    const fs::path staging = *voices / (kStagingPrefix + entry.folder);
    const fs::path aside = *voices / (".dl-" + entry.folder);

    fs::remove_all(staging, ec);
    fs::create_directory(staging, ec);
    pubcore::Status result = pubcore::ok_status();
    if (ec) {
        result = pubcore::fail(fs_error(staging.string(), ec));
    } else {
        Reporter reporter{emit, entry.id, "download", total_size(entry), 0};
        uint64_t received = 0;
        for (const auto& file : entry.files) {
            auto expected = expected_digest(settings, entry, file);
            if (!expected) {
                result = pubcore::fail(expected.error());
                break;
            }
            auto url = download_address(settings, file);
            auto got = download_file(url, staging / file.name, file.size, reporter, received, options);
            if (!got) {
                result = pubcore::fail(got.error());
                break;
            }
            if (*got != *expected) {
                result = pubcore::fail("sha256 mismatch for " + file.name + ": expected " + *expected +
                                       ", got " + *got);
                break;
            }
        }
        if (result) {
            reporter.tick(reporter.total);
            result = swap_into_place(staging, voice, aside);
        }
    }
    fs::remove_all(staging, ec);
    if (result && emit) {
        try {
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
    // Refuse before touching anything when a file has no digest to check.
    for (const auto& file : entry.files)
        if (auto d = expected_digest(settings, entry, file); !d) return pubcore::fail(d.error());
    {
        auto held = locks.lock();
        if (!held) return pubcore::fail(held.error());
        if (!(*held)->insert(entry.folder).second) return pubcore::fail(kInstallRunning);
    }
    // Whatever happens from here on, the name leaves the set again.
    struct Unregister {
        InstallLocks& locks;
        const std::string& folder;
        ~Unregister() {
            auto held = locks.lock();
            if (held) (*held)->erase(folder);
        }
    } unregister{locks, entry.folder};
    return install_locked(entry, settings, cache, emit, options);
}

}  // namespace brindal::tts
