/*
 * Gives fixed application facts from build settings and decides which framework commands the page
 * may call. A command text "plugin:<plugin>|<name>" is split at its first bar. The name is then
 * looked up as a whole, space-bounded word in that plugin's grant list, with the opener's list
 * kept apart.
 */
#include "lib/app/framework_context.h"

#include <array>
#include <utility>

namespace brindal {

std::string_view product_name() { return BRINDALVOKE_PRODUCT; }
std::string_view app_version() { return BRINDALVOKE_VERSION; }
std::string_view bundle_identifier() { return BRINDALVOKE_IDENTIFIER; }
std::string_view deep_link_scheme() { return "brindalvoke"; }

std::string_view content_security_policy() {
    // Scripts may come only from the app's own origin or blob:, and WebAssembly may be compiled;
    // plug-ins (object-src) and form submissions are refused.
    return "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self' blob: 'wasm-unsafe-eval'; "
           "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'; form-action 'none'";
}

namespace {

// The resolved grants for the window's own pages: the core default set and
// the default sets of the dialog, log and opener plug-ins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kGrants = {{
    {"app", " bundle_type identifier name register_listener remove_listener supports_multiple_windows "
            "version tauri_version "},
    {"event", " emit emit_to listen unlisten "},
    {"image", " from_bytes from_path new rgba size "},
    {"menu", " append create_default get insert is_checked is_enabled items new popup prepend remove "
             "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text "},
    {"path", " basename dirname extname is_absolute join normalize resolve resolve_directory "},
    {"resources", " close "},
    {"tray", " get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
             "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible "},
    {"webview", " get_all_webviews internal_toggle_devtools webview_position webview_size "},
    {"window", " activity_name available_monitors current_monitor cursor_position get_all_windows "
               "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
               "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
               "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
               "outer_size primary_monitor scale_factor scene_identifier theme title "},
    {"dialog", " message open save "},
    {"log", " log "},
}};
// The opener's grants are separate only to keep the table above short.
constexpr std::string_view kOpenerGrants = " open_url reveal_item_in_dir ";

}  // namespace

bool plugin_command_granted(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) return false;
    command.remove_prefix(prefix.size());
    // The split is at the first bar, so a name holding another bar never matches a listed word.
    size_t bar = command.find('|');
    if (bar == std::string_view::npos) return false;
    std::string_view plugin = command.substr(0, bar);
    std::string_view name = command.substr(bar + 1);
    // A name with a space could match across two listed words, e.g. "emit emit_to", so it is
    // refused, as is an empty one.
    if (name.empty() || name.find(' ') != std::string_view::npos) return false;
    std::string needle = " " + std::string(name) + " ";
    if (plugin == "opener") return kOpenerGrants.find(needle) != std::string_view::npos;
    // The plugin must match exactly; an unknown plugin is refused.
    for (const auto& [p, names] : kGrants)
        if (p == plugin) return names.find(needle) != std::string_view::npos;
    return false;
}

std::string acl_refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace brindal
