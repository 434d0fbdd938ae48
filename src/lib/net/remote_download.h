// Opening a publication that lives on a remote server: the file is
// downloaded into the library folder under its download name (cache_name.h)
// unless a copy is stored there and a digest was given, checked against that
// digest, the folder pruned to its budget, and the file made current. The
// answer is the base URL of the "epub" scheme.
//
// The transfer runs on the caller's thread (a pool worker, never the main
// loop): the bytes stream in 8 KiB pieces into "<name>.part" while SHA-256
// and the count are computed on the same pass, and "open-progress" events
// report it. The ".part" file becomes the download file by rename only once
// it is complete and verified, so a broken transfer never replaces a good
// copy. Only one download runs at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/app_state.h"
#include "lib/app/command_api.h"
#include "lib/net/http_client.h"
#include "lib/net/prune_cache.h"

namespace brindal {

using HttpGet = std::function<http::GetResult(const std::string& url, const http::GetOptions& options,
                                              const http::OnHead& on_head, const http::OnData& on_data)>;

struct RemoteOptions {
    long connect_timeout_ms = 15000;
    // A server that sends less than min_bytes_per_second for stall_seconds
    // in a row fails the download, so a trickle cannot hold the one
    // download slot for as long as it likes.
    long stall_seconds = 30;
    long min_bytes_per_second = 1024;
    std::uint64_t budget = kLibrarySizeBudget;    // largest download, and the folder's budget
    std::chrono::milliseconds retry_interval{2000};  // local-network wait
    std::chrono::milliseconds retry_window{30000};
    HttpGet get;                                  // empty: http::get
};

// Stops a redirect with a text, or lets it be followed. `visited` holds the
// requested address first, then each address already followed.
std::optional<std::string> redirect_policy(const std::string& next, const std::vector<std::string>& visited);

// Sends {"done": n, "phase": "download", "total": t} at most every 100 ms,
// besides the first count and the count equal to the declared length.
std::function<void(std::uint64_t)> download_reporter(std::optional<std::uint64_t> total, EmitEvent emit);

// True while a download runs (process-wide).
bool download_running();

// `order` is the opening's place among the page's openings
// (lib/library/openings.h): when another opening begins before the download
// ends, the file still lands in the library, its progress events stop, and
// the answer is a failure that says the book was not made current.
pubcore::Result<std::string> open_epub_url(const std::string& url, const std::optional<std::string>& sha,
                                           CurrentBook& current, const EmitEvent& emit,
                                           const RemoteOptions& options = {},
                                           std::uint64_t order = next_command_order());

void register_remote_commands(CurrentBook& current);

}  // namespace brindal
