// A JSON document as a tree that remembers where each value and key lies and
// keeps every member of an object in file order, repeated keys included. The
// readers of the voice files use it to refuse a key given twice and to say
// where in the file a fault is (" at line {} column {}").
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "pubcore/result.h"

namespace brindal::supertonic {

struct JsonMember;

struct JsonNode {
    nlohmann::json::value_t kind = nlohmann::json::value_t::null;
    nlohmann::json scalar;             // null, boolean, number or string
    std::vector<JsonNode> items;       // array
    std::vector<JsonMember> members;   // object, in file order
    size_t end = 0;                    // byte offset of the value's last character
};

struct JsonMember {
    std::string key;
    size_t key_end = 0;  // byte offset of the key's closing quote
    JsonNode value;
};

// Containers nested deeper than this are refused; the voice files need four.
inline constexpr size_t kMaxJsonDepth = 64;

// Parses the whole text (nothing but blanks may follow the value). A syntax
// error answers the parser's message followed by its place.
pubcore::Result<JsonNode> parse_json_tree(std::string_view text);

// " at line {} column {}" for the character at that byte offset: lines and
// columns count from 1, columns in characters.
std::string json_place(std::string_view text, size_t offset);

}  // namespace brindal::supertonic
