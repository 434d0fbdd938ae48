// What the page is told and allowed: product, version, policy and grants.
#include <gtest/gtest.h>

#include "lib/app/framework_context.h"
#include "lib/app/plugin_commands.h"

using namespace brindal;

TEST(ShellContext, ProductVersionAndPolicy) {
    EXPECT_EQ(product_name(), "brindalvoke");
    EXPECT_EQ(app_version(), "1.8.3");
    EXPECT_EQ(app_version().find('-'), std::string_view::npos);  // usage events stay off
    EXPECT_EQ(bundle_identifier(), "app.brindalvoke");
    EXPECT_EQ(deep_link_scheme(), "brindalvoke");
    // The policy is compared as one exact string, so reordering directives or sources fails here
    // even when the meaning is unchanged.
    EXPECT_EQ(content_security_policy(),
              "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self' blob: 'wasm-unsafe-eval'; "
              "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'; form-action 'none'");
}

// Grants match whole command strings. The refused list shows what fails: a missing plugin: prefix,
// an empty or absent command after '|', trailing text, and other commands of a granted plugin.
TEST(ShellContext, PluginGrants) {
    for (const char* granted : {"plugin:app|version", "plugin:app|name", "plugin:app|tauri_version",
                                "plugin:event|listen", "plugin:event|unlisten", "plugin:log|log",
                                "plugin:dialog|message", "plugin:dialog|open", "plugin:opener|open_url",
                                "plugin:window|title", "plugin:menu|set_as_help_menu_for_nsapp"})
        EXPECT_TRUE(plugin_command_granted(granted)) << granted;
    for (const char* refused : {"plugin:window|close", "plugin:deep-link|get_current", "plugin:dialog|ask",
                                "plugin:opener|open_path", "plugin:fs|read_file", "plugin:app|", "plugin:app",
                                "app|version", "plugin:log|log extra", "plugin:window|set_title"})
        EXPECT_FALSE(plugin_command_granted(refused)) << refused;
    // The refusal text puts the command, as given, between fixed words.
    EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

TEST(ShellContext, WindowFreePluginAnswers) {
    // Version and name are answered without a window, as JSON strings equal to app_version and
    // product_name.
    EXPECT_EQ(*answer_plugin_command("plugin:app|version", Json::object()).value(), Json("1.8.3"));
    EXPECT_EQ(*answer_plugin_command("plugin:app|name", Json::object()).value(), Json("brindalvoke"));
    // For log the outer result is present, so the command is handled here. The inner result is
    // false for an empty object and true once level and message are given.
    auto log = answer_plugin_command("plugin:log|log", Json::object());
    ASSERT_TRUE(log);
    EXPECT_FALSE(*log);
    EXPECT_TRUE(*answer_plugin_command("plugin:log|log", Json::parse(R"({"level":2,"message":"dropped"})")));
    // An empty outer result means the command is left for the shell to answer with its window.
    EXPECT_FALSE(answer_plugin_command("plugin:dialog|message", Json::object()));  // the shell's
}
