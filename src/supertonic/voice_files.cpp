#include "supertonic/voice_files.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace brindal::supertonic {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A typed reading failure; the text is the reader's message.
struct ReadError {
    std::string text;
};

std::string type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + v.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

const json& object_of(const json& v, const char* record) {
    if (!v.is_object()) throw ReadError{"invalid type: " + type_name(v) + ", expected struct " + record};
    return v;
}

const json& field(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) throw ReadError{std::string("missing field `") + key + "`"};
    return *it;
}

uint64_t unsigned_of(const json& v, uint64_t max, const char* expected) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= max) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= max)
        return static_cast<uint64_t>(v.get<int64_t>());
    throw ReadError{"invalid value: " + type_name(v) + ", expected " + expected};
}

pubcore::Result<json> parse_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return pubcore::fail(file.string() + ": " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return pubcore::fail(file.string() + ": read error");
    try {
        return json::parse(ss.str());
    } catch (const json::exception& e) {
        return pubcore::fail(file.string() + ": " + e.what());
    }
}

RawStyleComponent raw_component(const json& v) {
    const json& obj = object_of(v, "RawStyleComponent");
    RawStyleComponent raw;
    const json& dims = field(obj, "dims");
    if (!dims.is_array()) throw ReadError{"invalid type: " + type_name(dims) + ", expected a sequence"};
    for (const auto& d : dims) raw.dims.push_back(unsigned_of(d, std::numeric_limits<uint64_t>::max(), "u64"));
    const json& data = field(obj, "data");
    auto seq = [](const json& x) {
        if (!x.is_array()) throw ReadError{"invalid type: " + type_name(x) + ", expected a sequence"};
    };
    seq(data);
    for (const auto& a : data) {
        seq(a);
        for (const auto& b : a) {
            seq(b);
            for (const auto& x : b) {
                if (!x.is_number()) throw ReadError{"invalid type: " + type_name(x) + ", expected f32"};
                raw.values.push_back(x.get<float>());
            }
        }
    }
    return raw;
}

std::string dims_text(const std::vector<uint64_t>& dims) {
    std::string s = "[";
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

}  // namespace

pubcore::Result<VoiceConfig> read_config(const fs::path& file) {
    auto doc = parse_file(file);
    if (!doc) return pubcore::fail(doc.error());
    try {
        const json& root = object_of(*doc, "RawConfig");
        const json& ae = object_of(field(root, "ae"), "RawAe");
        const json& ttl = object_of(field(root, "ttl"), "RawTtl");
        VoiceConfig c;
        c.sample_rate = static_cast<uint32_t>(
            unsigned_of(field(ae, "sample_rate"), std::numeric_limits<uint32_t>::max(), "u32"));
        c.base_chunk_size =
            unsigned_of(field(ae, "base_chunk_size"), std::numeric_limits<uint64_t>::max(), "u64");
        c.chunk_compress_factor =
            unsigned_of(field(ttl, "chunk_compress_factor"), std::numeric_limits<uint64_t>::max(), "u64");
        c.latent_dim = unsigned_of(field(ttl, "latent_dim"), std::numeric_limits<uint64_t>::max(), "u64");
        return c;
    } catch (const ReadError& e) {
        return pubcore::fail(file.string() + ": " + e.text);
    }
}

pubcore::Result<std::vector<int64_t>> read_indexer(const fs::path& file) {
    auto doc = parse_file(file);
    if (!doc) return pubcore::fail(doc.error());
    if (!doc->is_array())
        return pubcore::fail(file.string() + ": invalid type: " + type_name(*doc) + ", expected a sequence");
    std::vector<int64_t> ids;
    ids.reserve(doc->size());
    for (const auto& v : *doc) {
        if (v.is_number_integer()) {
            ids.push_back(v.get<int64_t>());
        } else if (v.is_number_unsigned()) {
            return pubcore::fail(file.string() + ": invalid value: " + type_name(v) + ", expected i64");
        } else {
            return pubcore::fail(file.string() + ": invalid type: " + type_name(v) + ", expected i64");
        }
    }
    return ids;
}

pubcore::Result<Style> read_style(const fs::path& file) {
    auto doc = parse_file(file);
    if (!doc) return pubcore::fail(doc.error());
    RawStyleComponent ttl, dp;
    try {
        const json& root = object_of(*doc, "RawStyle");
        ttl = raw_component(field(root, "style_ttl"));
        dp = raw_component(field(root, "style_dp"));
    } catch (const ReadError& e) {
        return pubcore::fail(file.string() + ": " + e.text);
    }
    auto t = flatten(ttl);
    if (!t) return pubcore::fail(t.error());
    auto d = flatten(dp);
    if (!d) return pubcore::fail(d.error());
    return Style{std::move(*t), std::move(*d)};
}

pubcore::Result<StyleComponent> flatten(const RawStyleComponent& raw) {
    if (raw.dims.size() != 3)
        return pubcore::fail("voice style dims must be rank 3, got " + dims_text(raw.dims));
    // The product in 128 bits: absurd dims must not wrap around to a match.
    unsigned __int128 product = 1;
    for (auto d : raw.dims) {
        product *= d;
        if (product > std::numeric_limits<uint64_t>::max()) break;
    }
    if (product != raw.values.size())
        return pubcore::fail("voice style data length " + std::to_string(raw.values.size()) +
                             " does not match dims " + dims_text(raw.dims));
    StyleComponent c;
    for (int i = 0; i < 3; ++i) {
        if (raw.dims[i] > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return pubcore::fail("voice style dims out of range: " + dims_text(raw.dims));
        c.dims[i] = static_cast<int64_t>(raw.dims[i]);
    }
    c.values = raw.values;
    return c;
}

}  // namespace brindal::supertonic
