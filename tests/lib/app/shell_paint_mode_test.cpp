// The web view paints on the CPU only without a GPU, and never against a
// choice the user made in the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/app/paint_mode.h"
#include "support/fixtures.h"

using namespace brindal;

TEST(ShellPaintMode, CpuPaintingOnlyWithoutAGpu) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        bool render_node;
        bool cpu;
    };
    const std::vector<Case> cases = {
        {Env{}, false, true},                                          // no GPU: llvmpipe would paint
        {Env{}, true, false},                                          // a GPU paints faster than the CPU
        {Env{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, true},             // Mesa told to render in software
        {Env{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, false},
        {Env{{"LIBGL_ALWAYS_SOFTWARE", ""}}, true, false},
        {Env{{kCpuPaintingVariable, "0"}}, false, false},              // the user's value stays as it is
        {Env{{kCpuPaintingVariable, "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, false},
    };
    for (const auto& c : cases) {
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(prefer_cpu_painting(env, c.render_node), c.cpu) << c.env.size() << " " << c.render_node;
    }
}

TEST(ShellPaintMode, FindsRenderNodes) {
    testsupport::TempDir dri;
    EXPECT_FALSE(has_render_node(dri.path().string()));
    testsupport::write_file(dri / "card0", "");
    EXPECT_FALSE(has_render_node(dri.path().string()));  // a display node alone does not render
    testsupport::write_file(dri / "renderD128", "");
    EXPECT_TRUE(has_render_node(dri.path().string()));
    EXPECT_FALSE(has_render_node((dri / "missing").string()));
}
