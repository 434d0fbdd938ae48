#include "lib/app/command_message.h"

namespace brindal {

pubcore::Result<CommandMessage> parse_command_message(std::string_view text) {
    bool too_deep = false;
    // The callback sees each array or object as it opens, with the number of
    // containers around it; a container past the limit is dropped at once
    // and the rest of the text is only scanned.
    auto bounded = [&too_deep](int enclosing, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && enclosing >= kMaxMessageDepth) {
            too_deep = true;
            return false;
        }
        return true;
    };
    Json message = Json::parse(text.begin(), text.end(), bounded, false);
    if (too_deep)
        return pubcore::fail("invalid message: arrays and objects nested deeper than " +
                             std::to_string(kMaxMessageDepth) + " levels");
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return pubcore::fail("invalid message: expected {\"cmd\": string, \"args\": object}");
    CommandMessage out;
    out.cmd = message["cmd"].get<std::string>();
    if (auto args = message.find("args"); args != message.end())
        out.args = std::move(*args);
    else
        out.args = Json::object();
    return out;
}

}  // namespace brindal
