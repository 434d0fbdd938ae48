// Where library publications live and how their side files are named.
//
// Every local publication sits in one folder, "<local data>/books", under a
// plain file name ending ".epub"; up to three sidecars sit beside it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lib/app/app_dirs.h"
#include "pubcore/result.h"

namespace brindal {

// "<local data>/books", created (with parents) on every call so callers can
// write into it at once. Fails with "앱 데이터 폴더를 못 찾음: {}" when no
// local data folder is known, or with the system's text when it cannot be
// created.
pubcore::Result<std::string> books_dir(const AppDirs& dirs);
pubcore::Result<std::string> books_dir();

// A bare file name of the library: at least 5 bytes, ends ".epub", no "/",
// "\\" or NUL byte, and equal to its own last path component.
bool is_plain_name(std::string_view name);

inline constexpr std::array<std::string_view, 3> kSidecarSuffixes = {
    ".meta.json", ".cover", ".annots.json"};

// The publication path (invalid UTF-8 replaced) followed by each suffix:
// meta, cover, annotations.
std::array<std::string, 3> sidecar_paths(std::string_view publication_path);

}  // namespace brindal
