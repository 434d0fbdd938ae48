// Posts one usage batch from the page, byte for byte, to the collector named
// by TRACK_SERVER (read afresh each call) at "<base>/events". Nothing is kept
// or retried here: the page buffers and retries.
#pragma once

#include <optional>
#include <string>

#include "pubcore/result.h"

namespace brindal {

struct UploadOptions {
    long connect_timeout_ms = 15000;
    long stall_seconds = 30;
    long total_timeout_ms = 60000;  // a batch is small; a collector that never answers must not hold a worker
};

// "<value without trailing '/'>/events"; the value is not parsed.
std::string collector_address(const std::string& track_server);

// TRACK_SERVER when set to non-empty, valid UTF-8 text.
std::optional<std::string> track_server();

pubcore::Status upload_events(const std::string& batch, const UploadOptions& options = {});

void register_upload_commands();

}  // namespace brindal
