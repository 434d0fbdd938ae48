/*
 * Builds the application's folder paths from HOME and the XDG variables, with the identifier
 * appended to each.
 */
#include "lib/app/app_dirs.h"

#include <cstdlib>

namespace brindal {

std::string_view app_identifier() { return BRINDALVOKE_IDENTIFIER; }

namespace {
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Only a value starting with '/' counts; an unset, empty or relative one falls back, so with
    // HOME=/home/u and no XDG_CACHE_HOME the cache is /home/u/.cache/<id>.
    return (v && *v == '/') ? std::string(v) : fallback;
}
}  // namespace

pubcore::Result<AppDirs> app_dirs() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return pubcore::fail("no home folder (HOME is not set)");
    std::string h = home;
    std::string id(app_identifier());
    AppDirs d;
    d.data = env_or("XDG_DATA_HOME", h + "/.local/share") + "/" + id;
    d.local_data = d.data;
    d.cache = env_or("XDG_CACHE_HOME", h + "/.cache") + "/" + id;
    d.config = env_or("XDG_CONFIG_HOME", h + "/.config") + "/" + id;
    d.log = env_or("XDG_STATE_HOME", h + "/.local/state") + "/" + id + "/logs";
    return d;
}

}  // namespace brindal
