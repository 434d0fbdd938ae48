/*
 * Opens an address with the system's default handler once its scheme passes the allowed list.
 */
#include "lib/shell/opener.h"

#include <gio/gio.h>

#include "lib/app/log.h"
#include "lib/text/url.h"

namespace brindal {

pubcore::Status open_url(const std::string& url) {
    auto parsed = parse_url(url);
    const std::string scheme = parsed ? parsed->scheme : "";
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
        return pubcore::fail("Not allowed to open url " + url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // GLib's message becomes the failure text and is also logged.
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        log_warn(kAppLogTarget, "cannot open " + url + ": " + text);
        return pubcore::fail(text);
    }
    return pubcore::ok_status();
}

}  // namespace brindal
