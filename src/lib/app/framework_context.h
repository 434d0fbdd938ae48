// What the window and the page are told about the application: product name,
// version, identifier, the page's content security policy, the deep-link
// scheme, and which framework commands ("plugin:<plugin>|<command>") the page
// may call. The program's own commands are not subject to these grants.
#pragma once

#include <string>
#include <string_view>

namespace brindal {

std::string_view product_name();      // "brindalvoke"
std::string_view app_version();       // "1.8.3"
std::string_view bundle_identifier(); // the BRINDALVOKE_IDENTIFIER build setting
std::string_view deep_link_scheme();  // "brindalvoke"
std::string_view content_security_policy();

// True when `command` (e.g. "plugin:log|log") is granted to the page.
bool plugin_command_granted(std::string_view command);
// "Command {} not allowed by ACL".
std::string acl_refusal(std::string_view command);

}  // namespace brindal
