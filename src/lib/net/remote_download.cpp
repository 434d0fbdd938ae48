/*
 * Fetches a remote EPUB into the library and opens it. open_epub_url reuses a file already stored
 * under the given hash. Otherwise it takes the process-wide download flag and calls download_to,
 * which streams the body through http::get into a PartialFile while hashing it and sending
 * throttled "open-progress" events. It then checks the digest against the expected hash and
 * renames the partial file into place. After that the library is pruned to budget, keeping this
 * file, the book is opened and made current only if this opening is still the latest order.
 * register_remote_commands exposes all of this as the open_epub_url command.
 */
#include "lib/net/remote_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "lib/text/ascii_text.h"
#include "lib/net/cache_name.h"
#include "lib/net/error_chain.h"
#include "lib/library/disk_room.h"
#include "lib/library/fault_text.h"
#include "lib/library/library_paths.h"
#include "lib/library/library_store.h"
#include "lib/library/openings.h"
#include "lib/app/log.h"
#include "lib/app/serve_token.h"
#include "lib/text/url.h"
#include "pubcore/digest.h"

namespace brindal {

namespace fs = std::filesystem;

namespace {

// Size of the write buffer and of the slices that on_data checks, writes and reports one at a
// time.
constexpr size_t kPiece = 8192;
// These texts go to the page as they are.
constexpr const char* kTooLarge = "책 파일이 너무 커서 받을 수 없습니다.";
constexpr const char* kBusy = "다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요.";
constexpr const char* kNoLocalNetwork =
    "서버에 연결하지 못했습니다. 서버가 켜져 있는지 확인하고, 이 기기의 설정에서 개인정보 보호 및 보안의 로컬 "
    "네트워크 항목에 이 앱이 허용돼 있는지도 확인한 뒤 다시 열어 주세요.";

// At most one download runs at a time across all threads. open_epub_url sets it with exchange, and
// DownloadClaim clears it.
std::atomic<bool> g_downloading{false};

// Clears the download flag on every way out of the download step.
struct DownloadClaim {
    ~DownloadClaim() { g_downloading.store(false); }
};

// Sends nothing when no emitter was given.
void send(const EmitEvent& emit, const Json& payload) {
    if (emit) emit("open-progress", payload);
}

// With done 0 and no total this gives {"done":0,"phase":"download","total":null}.
Json transfer_event(std::uint64_t done, std::optional<std::uint64_t> total) {
    Json j = Json::object();  // keys in sorted order
    j["done"] = done;
    j["phase"] = "download";
    j["total"] = total ? Json(*total) : Json(nullptr);
    return j;
}

std::string system_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// A file error of the download: a full disk is told in words (the page shows
// Korean texts as they are), anything else as the system gives it.
std::string file_error(const std::string& what, int err) {
    // Only errors that no_room_text recognizes get the spoken text. The raw system text is still
    // logged for them.
    if (auto room = no_room_text(err)) {
        log_warn(kNetLogTarget, system_error(what, err));
        return "책 파일을 저장하지 못했습니다. " + *room + " 공간을 비운 뒤 다시 열어 주세요.";
    }
    return system_error(what, err);
}

// A body that ended before its end: the server was there, and stopped.
std::string cut_short_text(std::uint64_t count, std::optional<std::uint64_t> total) {
    // With count 500 and total 1000, the message names both numbers. Without a declared total,
    // only the count appears.
    std::string got = total ? "알린 크기 " + std::to_string(*total) + "바이트 중 " + std::to_string(count) + "바이트"
                            : std::to_string(count) + "바이트";
    return "서버가 책 파일을 끝까지 보내지 않았습니다(" + got + "를 받고 끊겼습니다). 다시 시도해 주세요.";
}

// Only a non-empty run of ASCII digits is accepted: "12" gives 12, while "+5", "1e3" and "" give
// no length. A value too large saturates at UINT64_MAX, so it exceeds any budget.
std::optional<std::uint64_t> declared_length(const http::ResponseHead& head) {
    auto v = head.header("content-length");
    if (!v || v->empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *v) {
        if (c < '0' || c > '9') return std::nullopt;
        if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The partial file: an 8 KiB buffered writer, a running SHA-256 and the
// byte count, fed piece by piece while the body arrives.
class PartialFile {
public:
    // No file is opened here; create() must succeed before add or finish.
    explicit PartialFile(std::string path) : path_(std::move(path)) {
        buffer_.reserve(kPiece);
    }
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    pubcore::Status create() {
        // O_TRUNC overwrites a partial file left by an earlier attempt or run.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return pubcore::fail(file_error("cannot create " + path_, errno));
        return pubcore::ok_status();
    }
    // Stays true after finish has closed the descriptor, so callers can tell that a file was made.
    bool created() const { return fd_ >= 0 || created_once_; }

    // The buffer is flushed first when the piece would not fit, so bytes reach the file in arrival
    // order. With 8000 buffered and a 500-byte piece, the 8000 bytes are written and then the
    // piece is buffered. A piece of kPiece bytes or more is written directly after that flush.
    pubcore::Status add(std::string_view piece) {
        if (buffer_.size() + piece.size() > kPiece)
            if (auto s = flush(); !s) return s;
        if (piece.size() >= kPiece) {
            if (auto s = write_all(piece); !s) return s;
        } else {
            buffer_.append(piece);
        }
        // The digest sees exactly the bytes that were written or buffered, in the same order, so
        // it matches the finished file.
        digest_.update(piece);
        return pubcore::ok_status();
    }

    pubcore::Status flush() {
        auto s = write_all(buffer_);
        // The buffer is emptied even when the write failed.
        buffer_.clear();
        return s;
    }

    // Flushes and closes; the digest in lower-case hexadecimal.
    pubcore::Result<std::string> finish() {
        if (auto s = flush(); !s) return std::move(s).take_error();
        // The descriptor is cleared before close, so neither the destructor nor discard closes it
        // a second time, even when close fails.
        int fd = fd_;
        fd_ = -1;
        created_once_ = true;
        if (::close(fd) != 0) return pubcore::fail(file_error("cannot write " + path_, errno));
        return digest_.finish_hex();
    }

    // Also works after finish, when only the file remains to remove. The file is removed whether
    // or not it was ever created.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

private:
    // Repeats short writes until every byte is written, and retries a write that a signal
    // interrupted.
    pubcore::Status write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return pubcore::fail(file_error("cannot write " + path_, errno));
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return pubcore::ok_status();
    }

    std::string path_;
    pubcore::Sha256 digest_;
    int fd_ = -1;
    bool created_once_ = false;
    std::string buffer_;
};

std::string too_slow_text(const RemoteOptions& options) {
    return "서버가 너무 느리게 보내 책을 받지 못했습니다(" + std::to_string(options.stall_seconds) + "초 동안 초당 " +
           std::to_string(options.min_bytes_per_second) + "바이트 미만). 잠시 후 다시 시도해 주세요.";
}

// One attempt's view of the response.
struct Attempt {
    std::optional<std::string> error;  // our own failure (cap, file), stops the transfer
    // The final status when it was outside 200–299. No file is created then.
    std::optional<long> refused_status;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> total;  // as the server declared it
    // Set only once on_head has accepted the response, with its declared total.
    std::function<void(std::uint64_t)> report;
};

// Streams the body of `url` into the partial file; answers its digest.
pubcore::Result<std::string> download_to(const std::string& url, const std::string& part_path,
                                         const EmitEvent& emit, const RemoteOptions& options) {
    // The first event goes out before any connection, so the page can show progress at once.
    send(emit, transfer_event(0, std::nullopt));
    // options.get, when set, replaces http::get for every attempt.
    const HttpGet get = options.get ? options.get : HttpGet(http::get);
    // The deadline bounds only the retry loop for the "os error 65" case below.
    const auto deadline = std::chrono::steady_clock::now() + options.retry_window;
    for (;;) {
        // Each attempt gets its own partial file object and state. A retried attempt only happens
        // when no file was created.
        PartialFile part(part_path);
        Attempt at;
        // visited starts with the original url, and redirect_policy compares every target against
        // that first entry.
        std::vector<std::string> visited{url};

        http::GetOptions go;
        go.connect_timeout_ms = options.connect_timeout_ms;
        go.stall_seconds = options.stall_seconds;
        go.stall_bytes_per_second = options.min_bytes_per_second;
        // Set high so that redirect_policy's limit is the one that applies.
        go.max_redirects = 1000;  // the policy below decides
        go.on_redirect = [&visited](const http::ResponseHead& head,
                                    const std::string& target) -> pubcore::Result<http::RedirectAction> {
            if (auto stop = redirect_policy(target, visited))
                return pubcore::fail("error following redirect for url (" + head.url + "): " + *stop);
            visited.push_back(target);
            return http::RedirectAction::Follow;
        };
        // Returning false stops the transfer without a failure. The partial file is created only
        // for a 2xx response whose declared size fits the budget.
        auto on_head = [&](const http::ResponseHead& head) {
            if (head.status < 200 || head.status > 299) {
                at.refused_status = head.status;
                return false;
            }
            auto total = declared_length(head);
            at.total = total;
            if (total && *total > options.budget) {
                at.error = kTooLarge;
                return false;
            }
            if (auto s = part.create(); !s) {
                at.error = s.error();
                return false;
            }
            at.report = download_reporter(total, emit);
            return true;
        };
        // The budget is checked on the running count, including the new slice. With a budget of
        // 10000 and 8192 bytes already counted, a 2000-byte slice makes 10192 and stops the
        // transfer as too large.
        auto on_data = [&](std::string_view bytes) {
            while (!bytes.empty()) {
                std::string_view piece = bytes.substr(0, kPiece);
                bytes.remove_prefix(piece.size());
                at.count += piece.size();
                if (at.count > options.budget) {
                    at.error = kTooLarge;
                    return false;
                }
                if (auto s = part.add(piece); !s) {
                    at.error = s.error();
                    return false;
                }
                if (at.report) at.report(at.count);
            }
            return true;
        };

        http::GetResult r = get(url, go, on_head, on_data);

        // A stall is reported with its own text, before any other case.
        if (r.failure && r.too_slow) {
            part.discard();
            log_warn(kNetLogTarget, "느린 서버: " + error_chain(*r.failure));
            return pubcore::fail(too_slow_text(options));
        }
        // The transfer failed before a file existed and without a reason of our own, so the server
        // never answered. Only a failure text containing "os error 65" is retried, every
        // retry_interval until the deadline, after which kNoLocalNetwork is returned. Any other
        // text is returned as it is.
        if (r.failure && !part.created() && !at.error && !at.refused_status) {
            std::string text = error_chain(*r.failure);
            if (text.find("os error 65") == std::string::npos) return pubcore::fail(text);
            if (std::chrono::steady_clock::now() >= deadline) return pubcore::fail(kNoLocalNetwork);
            log_warn(kNetLogTarget, "로컬 네트워크 권한을 기다리며 다시 붙는다: " + text);
            std::this_thread::sleep_for(options.retry_interval);
            continue;
        }
        // No file exists in this case, since on_head stopped before create. The message reads like
        // "HTTP 404 Not Found for <url>".
        if (at.refused_status) return pubcore::fail("HTTP " + http::status_text(*at.refused_status) + " for " + url);
        if (at.error) {
            part.discard();
            return pubcore::fail(*at.error);
        }
        // The file had been started, so the server answered but the body broke off.
        if (r.failure) {
            part.discard();
            log_warn(kNetLogTarget, "책 파일 받기가 중간에 끊겼다: " + error_chain(*r.failure));
            return pubcore::fail(cut_short_text(at.count, at.total));
        }
        // Ending with no created file, or stopped without any reason recorded, counts as a body
        // that ended early.
        if (!part.created() || r.stopped) {
            part.discard();
            log_warn(kNetLogTarget, "error reading the response of " + url + ": the transfer ended early");
            return pubcore::fail(cut_short_text(at.count, at.total));
        }
        // finish flushes and closes the file; if that fails, the partial file is removed.
        auto digest = part.finish();
        if (!digest) {
            part.discard();
            return digest;
        }
        Json finished = Json::object();
        finished["finished"] = true;
        finished["phase"] = "download";
        send(emit, finished);
        return digest;
    }
}

}  // namespace

// Returns a reason to refuse the redirect, or nothing to follow it. visited holds the original
// address first, so at most five redirects are followed. Only the host has to match the original
// address exactly, and a move from https to any other scheme is refused; no other part of the
// address is compared here.
std::optional<std::string> redirect_policy(const std::string& next, const std::vector<std::string>& visited) {
    if (visited.size() >= 6) return std::string("리다이렉트가 너무 많다");
    const std::string other_host = "다른 호스트로의 리다이렉트는 따르지 않는다";
    if (visited.empty()) return other_host;
    auto from = parse_url(visited.front());
    auto to = parse_url(next);
    if (!from || !to || from->host.empty() || to->host.empty() || from->host != to->host) return other_host;
    if (from->scheme == "https" && to->scheme != "https") return other_host;
    return std::nullopt;
}

// The Throttle sits behind a shared_ptr so that copies of the returned function share one timer. A
// report is sent on the first call, then only after more than 99,999,999 ns since the last one,
// and always when n reaches the declared total. Calls at 0, 50 and 120 ms send at 0 and 120.
std::function<void(std::uint64_t)> download_reporter(std::optional<std::uint64_t> total, EmitEvent emit) {
    struct Throttle {
        bool sent_any = false;
        std::chrono::steady_clock::time_point last;
    };
    auto state = std::make_shared<Throttle>();
    return [state, total, emit = std::move(emit)](std::uint64_t n) {
        auto now = std::chrono::steady_clock::now();
        bool due = !state->sent_any || now - state->last > std::chrono::nanoseconds(99'999'999) ||
                   (total && *total == n);
        if (!due) return;
        state->sent_any = true;
        state->last = now;
        send(emit, transfer_event(n, total));
    };
}

bool download_running() { return g_downloading.load(); }

pubcore::Result<std::string> open_epub_url(const std::string& url, const std::optional<std::string>& sha,
                                           CurrentBook& current, const EmitEvent& page_emit,
                                           const RemoteOptions& options, std::uint64_t order) {
    // Progress events for this call go through emit_while_latest with this order, not straight to
    // the page.
    begin_opening(current, order);
    const EmitEvent emit = emit_while_latest(current, order, page_emit);
    auto folder = books_dir();
    if (!folder) return std::move(folder).take_error();
    {
        std::error_code ignored;
        // Removes readium_remote.epub from the temporary directory; errors are ignored.
        fs::remove(fs::temp_directory_path(ignored) / "readium_remote.epub", ignored);
    }
    // Both names are derived from url and sha, so the same address and hash always map to the same
    // file.
    const std::string path = (fs::path(*folder) / download_file_name(url, sha)).string();
    const std::string part_path = (fs::path(*folder) / partial_file_name(url, sha)).string();

    std::error_code ec;
    // A stored file is reused only when a hash was given. It is not hashed again, and without a
    // hash the book is always downloaded again.
    bool reuse = sha && fs::is_regular_file(path, ec);
    if (!reuse) {
        // The claim object is made only after this call has set the flag, so a caller that lost
        // the race never clears the winner's flag.
        if (g_downloading.exchange(true)) return pubcore::fail(kBusy);
        DownloadClaim claim;
        auto digest = download_to(url, part_path, emit, options);
        if (!digest) return digest;
        // The digest is lower-case hexadecimal, and the expected hash is compared without regard
        // to ASCII case.
        if (sha && !iequals_ascii(*digest, *sha)) {
            std::error_code ignored;
            fs::remove(part_path, ignored);
            return pubcore::fail("받은 파일 해시가 다르다: " + *digest + " != " + *sha);
        }
        // On failure the partial file stays where it is, and the flag is cleared as the claim goes
        // out of scope.
        if (std::rename(part_path.c_str(), path.c_str()) != 0)
            return pubcore::fail(system_error("cannot move " + part_path + " to " + path, errno));
    }

    // Runs for reused files too, with path kept and the caller's budget.
    prune_cache(*folder, path, options.budget);
    Json opening = Json::object();
    opening["phase"] = "open";
    send(emit, opening);
    auto book = open_cached(path);
    if (!book) {
        log_warn(kNetLogTarget, "받은 책 열기 실패(" + path + "): " + book.error());
        // What was fetched now is no publication (a manifest's address, a
        // page): kept, it would only stand in the library as a card that
        // never opens. The server still has it.
        if (!reuse) {
            std::error_code ignored;
            fs::remove(path, ignored);
            for (const auto& side : sidecar_paths(path)) fs::remove(side, ignored);
        }
        return pubcore::fail(reader_text_for(book.error()));
    }
    // A newer opening has taken over. The downloaded book stays in the library.
    if (!make_current_if_latest(current, order, std::move(*book)))
        return pubcore::fail(std::string(kSupersededOpening) + " 받은 책은 서재에서 열 수 있습니다.");
    // On success the answer is protocol_base().
    return protocol_base();
}

void register_remote_commands(CurrentBook& current) {
    // Runs as a task: the transfer blocks a pool worker, never the main loop,
    // and the progress events reach the page while the bytes arrive.
    set_command_body("open_epub_url", [&current](const CommandCall& call) -> pubcore::Result<Answer> {
        // sha is used only when it is a string; any other value means no expected hash.
        std::optional<std::string> sha;
        if (call.args["sha"].is_string()) sha = call.args["sha"].get<std::string>();
        // Default RemoteOptions are used, and call.order orders this opening against others.
        auto base = open_epub_url(call.args["url"].get<std::string>(), sha, current, call.emit, {}, call.order);
        if (!base) return std::move(base).take_error();
        return Answer(Json(*base));
    });
}

}  // namespace brindal
