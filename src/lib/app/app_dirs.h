// The application's folders, named by the identifier under the XDG base
// folders: data and local data $XDG_DATA_HOME/<id>, cache $XDG_CACHE_HOME/<id>,
// config $XDG_CONFIG_HOME/<id>, log $XDG_STATE_HOME/<id>/logs.
#pragma once

#include <string>
#include <string_view>

#include "pubcore/result.h"

namespace brindal {

struct AppDirs {
    std::string data;
    std::string local_data;
    std::string cache;
    std::string config;
    std::string log;
};

// The build's identifier (default "app.brindalvoke").
std::string_view app_identifier();

// Reads the environment afresh; fails only when no home folder is known.
pubcore::Result<AppDirs> app_dirs();

}  // namespace brindal
