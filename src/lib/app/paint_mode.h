// How the web view paints. With software OpenGL (no GPU render node, or Mesa
// told to render in software) Skia's GPU painting runs through llvmpipe,
// which compiles shaders for every new kind of drawing: the page's first
// frame then costs hundreds of milliseconds more than CPU painting does.
// So without a GPU the web view paints on the CPU; a choice the user made
// in the environment always wins.
#pragma once

#include <functional>
#include <string>

namespace brindal {

// The environment variable through which WebKit's web process paints on the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// `env` answers an environment variable's value, or nullptr when unset.
bool prefer_cpu_painting(const std::function<const char*(const char*)>& env, bool has_gpu_render_node);

// Whether `dri_dir` (normally "/dev/dri") holds a DRM render node ("renderD…").
bool has_render_node(const std::string& dri_dir = "/dev/dri");

}  // namespace brindal
