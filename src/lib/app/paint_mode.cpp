/*
 * Decides whether the web view paints on the CPU, from the environment and from whether a DRM
 * render node exists; the two checks stay apart so each can be tested alone.
 */
#include "lib/app/paint_mode.h"

#include <filesystem>
#include <string_view>

namespace brindal {

bool prefer_cpu_painting(const std::function<const char*(const char*)>& env, bool has_gpu_render_node) {
    if (env(kCpuPaintingVariable) != nullptr) return false;  // the user decided already
    const char* software = env("LIBGL_ALWAYS_SOFTWARE");
    // Any non-empty value other than "0" forces CPU painting, while an empty value or "0" falls
    // through to the render-node test.
    if (software != nullptr && *software != '\0' && std::string_view(software) != "0") return true;
    return !has_gpu_render_node;
}

bool has_render_node(const std::string& dri_dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace brindal
