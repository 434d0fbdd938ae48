/*
 * Reads a voice's JSON files (config, indexer and style) into typed values. Each file is read
 * whole and parsed into a JsonNode tree that keeps byte offsets; small readers then walk the tree
 * and throw ReadError holding an offset. read_file catches that error and turns it into a failure
 * naming the file, the message and a place computed from the text. read_record applies struct
 * rules to objects: duplicate keys fail, unknown keys are skipped, missing keys fail. read_style
 * then checks each style component's shape with flatten.
 */
#include "supertonic/voice_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "supertonic/json_tree.h"

namespace brindal::supertonic {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A reading failure: the reader's message and the byte offset it is about.
struct ReadError {
    std::string text;
    // A byte offset into the file text, which json_place turns into a readable place.
    size_t offset;
};

// Scalars show their JSON text, so messages read like "integer `3`" or "string \"x\"".
std::string type_name(const JsonNode& v) {
    switch (v.kind) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + v.scalar.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.scalar.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.scalar.dump() + "`";
        case json::value_t::string: return "string " + v.scalar.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// Reads the members of an object as the record of that name: each of the
// record's keys at most once, in file order, other keys ignored; then every
// key that never came is missing, in the record's order.
void read_record(const JsonNode& v, const char* record, const std::vector<const char*>& keys,
                 const std::function<void(size_t, const JsonNode&)>& read_field) {
    if (v.kind != json::value_t::object)
        throw ReadError{"invalid type: " + type_name(v) + ", expected struct " + record, v.end};
    std::vector<bool> seen(keys.size(), false);
    for (const auto& m : v.members) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (m.key != keys[i]) continue;
            // A duplicate is reported at the offset of the second key.
            if (seen[i]) throw ReadError{"duplicate field `" + m.key + "`", m.key_end};
            seen[i] = true;
            // The callback gets the key's index in keys, which callers use to pick the field to
            // fill.
            read_field(i, m.value);
        }
    }
    for (size_t i = 0; i < keys.size(); ++i)
        if (!seen[i]) throw ReadError{std::string("missing field `") + keys[i] + "`", v.end};
}

uint64_t unsigned_of(const JsonNode& v, uint64_t max, const char* expected) {
    // Only an unsigned-kind integer no greater than max passes. Any other integer, such as -1 for
    // u32 or one above max, is an invalid value; any non-integer is an invalid type.
    if (v.kind == json::value_t::number_unsigned && v.scalar.get<uint64_t>() <= max) return v.scalar.get<uint64_t>();
    if (v.kind == json::value_t::number_integer || v.kind == json::value_t::number_unsigned)
        throw ReadError{"invalid value: " + type_name(v) + ", expected " + expected, v.end};
    throw ReadError{"invalid type: " + type_name(v) + ", expected " + expected, v.end};
}

const std::vector<JsonNode>& sequence_of(const JsonNode& v) {
    if (v.kind != json::value_t::array) throw ReadError{"invalid type: " + type_name(v) + ", expected a sequence", v.end};
    return v.items;
}

// A voice file: its text and the tree parsed from it.
struct VoiceJson {
    std::string text;
    JsonNode root;
};

pubcore::Result<VoiceJson> parse_file(const fs::path& file) {
    // Binary mode keeps the bytes as they are, so error offsets line up with the text.
    std::ifstream in(file, std::ios::binary);
    if (!in) return pubcore::fail(file.string() + ": " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    // bad() is checked after the copy, so a failure while reading surfaces here instead of as a
    // short text.
    if (in.bad()) return pubcore::fail(file.string() + ": read error");
    // The text is kept beside the tree because error offsets are resolved against it.
    VoiceJson doc{ss.str(), {}};
    auto root = parse_json_tree(doc.text);
    if (!root) return pubcore::fail(file.string() + ": " + root.error());
    doc.root = std::move(*root);
    return doc;
}

// Runs a reader over the file's tree; a failure names the file, the
// reader's message and the place.
template <class T, class Read>
pubcore::Result<T> read_file(const fs::path& file, Read read) {
    auto doc = parse_file(file);
    if (!doc) return pubcore::fail(doc.error());
    try {
        // Only ReadError is caught; any other exception passes up to the caller.
        return read(doc->root);
    } catch (const ReadError& e) {
        return pubcore::fail(file.string() + ": " + e.text + json_place(doc->text, e.offset));
    }
}

RawStyleComponent raw_component(const JsonNode& v) {
    RawStyleComponent raw;
    // dims must be a list of u64. data must be nested exactly three lists deep, and its numbers
    // are appended level by level. Whether the count fits dims is left to flatten.
    read_record(v, "RawStyleComponent", {"dims", "data"}, [&raw](size_t i, const JsonNode& x) {
        if (i == 0) {
            for (const auto& d : sequence_of(x))
                raw.dims.push_back(unsigned_of(d, std::numeric_limits<uint64_t>::max(), "u64"));
            return;
        }
        for (const auto& a : sequence_of(x))
            for (const auto& b : sequence_of(a))
                for (const auto& value : sequence_of(b)) {
                    // Any JSON number is accepted, integers included, and converted to float.
                    if (!value.scalar.is_number())
                        throw ReadError{"invalid type: " + type_name(value) + ", expected f32", value.end};
                    raw.values.push_back(value.scalar.get<float>());
                }
    });
    return raw;
}

std::string dims_text(const std::vector<uint64_t>& dims) {
    std::string s = "[";
    // For dims {1, 2, 3} this gives "[1, 2, 3]".
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

}  // namespace

pubcore::Result<VoiceConfig> read_config(const fs::path& file) {
    return read_file<VoiceConfig>(file, [](const JsonNode& root) {
        VoiceConfig c;
        // The root must be an object holding "ae" and "ttl" objects; other keys at either level
        // are ignored.
        read_record(root, "RawConfig", {"ae", "ttl"}, [&c](size_t i, const JsonNode& v) {
            if (i == 0) {
                read_record(v, "RawAe", {"sample_rate", "base_chunk_size"}, [&c](size_t j, const JsonNode& x) {
                    // The u32 bound on the reader keeps this cast from truncating.
                    if (j == 0)
                        c.sample_rate = static_cast<uint32_t>(
                            unsigned_of(x, std::numeric_limits<uint32_t>::max(), "u32"));
                    else
                        c.base_chunk_size = unsigned_of(x, std::numeric_limits<uint64_t>::max(), "u64");
                });
            } else {
                read_record(v, "RawTtl", {"chunk_compress_factor", "latent_dim"}, [&c](size_t j, const JsonNode& x) {
                    (j == 0 ? c.chunk_compress_factor : c.latent_dim) =
                        unsigned_of(x, std::numeric_limits<uint64_t>::max(), "u64");
                });
            }
        });
        return c;
    });
}

pubcore::Result<std::vector<int64_t>> read_indexer(const fs::path& file) {
    return read_file<std::vector<int64_t>>(file, [](const JsonNode& root) {
        std::vector<int64_t> ids;
        // The root must be a list, and each item an integer that fits i64.
        const auto& items = sequence_of(root);
        ids.reserve(items.size());
        for (const auto& v : items) {
            if (v.kind == json::value_t::number_integer) {
                ids.push_back(v.scalar.get<int64_t>());
            } else if (v.kind == json::value_t::number_unsigned) {
                // Unsigned values above the i64 maximum are rejected instead of wrapping to
                // negative ids.
                if (v.scalar.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                    throw ReadError{"invalid value: " + type_name(v) + ", expected i64", v.end};
                ids.push_back(static_cast<int64_t>(v.scalar.get<uint64_t>()));
            } else {
                throw ReadError{"invalid type: " + type_name(v) + ", expected i64", v.end};
            }
        }
        return ids;
    });
}

pubcore::Result<Style> read_style(const fs::path& file) {
    struct RawStyle {
        RawStyleComponent ttl, dp;
    };
    // Both components are read before either shape is checked; the ttl check runs first, and the
    // first failure is returned.
    auto raw = read_file<RawStyle>(file, [](const JsonNode& root) {
        RawStyle r;
        read_record(root, "RawStyle", {"style_ttl", "style_dp"}, [&r](size_t i, const JsonNode& v) {
            (i == 0 ? r.ttl : r.dp) = raw_component(v);
        });
        return r;
    });
    if (!raw) return pubcore::fail(raw.error());
    auto t = flatten(raw->ttl);
    if (!t) return pubcore::fail(t.error());
    auto d = flatten(raw->dp);
    if (!d) return pubcore::fail(d.error());
    return Style{std::move(*t), std::move(*d)};
}

pubcore::Result<StyleComponent> flatten(const RawStyleComponent& raw) {
    if (raw.dims.size() != 3)
        return pubcore::fail("voice style dims must be rank 3, got " + dims_text(raw.dims));
    // The product in 128 bits: absurd dims must not wrap around to a match.
    unsigned __int128 product = 1;
    // Stopping once past the u64 maximum keeps a later zero from pulling the product back down:
    // dims [2^40, 2^40, 0] stop at 2^80 and are reported as a mismatch instead of matching empty
    // data.
    for (auto d : raw.dims) {
        product *= d;
        if (product > std::numeric_limits<uint64_t>::max()) break;
    }
    if (product != raw.values.size())
        return pubcore::fail("voice style data length " + std::to_string(raw.values.size()) +
                             " does not match dims " + dims_text(raw.dims));
    StyleComponent c;
    for (int i = 0; i < 3; ++i) {
        // A zero dim lets huge dims match empty data, so [0, 2^63+1, 1] passes the length check
        // and is caught here.
        if (raw.dims[i] > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return pubcore::fail("voice style dims out of range: " + dims_text(raw.dims));
        c.dims[i] = static_cast<int64_t>(raw.dims[i]);
    }
    c.values = raw.values;
    return c;
}

}  // namespace brindal::supertonic
