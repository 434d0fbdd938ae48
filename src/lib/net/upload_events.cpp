/*
 * Sends one usage batch to the collector. upload_events reads TRACK_SERVER through track_server,
 * builds the address with collector_address, and posts the batch as JSON with the given timeouts.
 * A transport failure or a non-2xx status becomes a failure text. register_upload_commands exposes
 * this as the "upload_events" command.
 */
#include "lib/net/upload_events.h"

#include <cstdlib>

#include "lib/app/command_api.h"
#include "lib/net/error_chain.h"
#include "lib/library/file_ops.h"
#include "lib/net/http_client.h"

namespace brindal {

std::string collector_address(const std::string& base) {
    std::string s = base;
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s + "/events";
}

std::optional<std::string> track_server() {
    const char* v = std::getenv("TRACK_SERVER");
    // An unset, empty or non-UTF-8 value counts as unset, so the upload fails before any
    // connection is made.
    if (!v || !*v || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

pubcore::Status upload_events(const std::string& batch, const UploadOptions& options) {
    auto base = track_server();
    if (!base) return pubcore::fail("TRACK_SERVER 미설정");
    http::PostOptions post;
    post.headers = {"content-type: application/json"};
    post.connect_timeout_ms = options.connect_timeout_ms;
    post.stall_seconds = options.stall_seconds;
    post.total_timeout_ms = options.total_timeout_ms;
    auto result = http::post(collector_address(*base), batch, post);
    if (result.failure) return pubcore::fail(error_chain(*result.failure));
    if (result.status < 200 || result.status > 299) return pubcore::fail("HTTP " + http::status_text(result.status));
    return pubcore::ok_status();
}

void register_upload_commands() {
    // A task command: the dispatcher already runs this body on the pool.
    set_command_body("upload_events", [](const CommandCall& call) -> pubcore::Result<Answer> {
        // The command always posts with the default UploadOptions.
        auto status = upload_events(call.args["batch"].get<std::string>());
        if (!status) return std::move(status).take_error();
        // Success answers JSON null.
        return Answer(Json(nullptr));
    });
}

}  // namespace brindal
