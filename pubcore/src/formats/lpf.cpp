// W3C Lightweight Packaging Format publications (audiobooks in practice): a
// ZIP whose "publication.json" follows the W3C publication manifest, turned
// into the Readium manifest the viewer reads.
#include <charconv>

#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "pubcore/mime.h"

namespace pubcore {

using nlohmann::json;

// Returns the first usable name. A string is returned as it stands; in an array, the first item
// that yields a name wins, recursing so nested arrays work; in an object, its "value" member
// counts only if it is a string. For [{"value": 3}, "B"] the object yields nothing, so "B" is
// returned. Numbers and other values give no name.
std::optional<std::string> w3c_name(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        for (const auto& item : value)
            if (auto name = w3c_name(item)) return name;
        return std::nullopt;
    }
    if (value.is_object()) {
        auto it = value.find("value");
        if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

namespace {

// Accepts only digits with at most one '.', and requires at least one digit, so "", "." and
// "1.2.3" are rejected before from_chars runs. from_chars must then consume the whole text, or the
// value is refused.
std::optional<double> decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    size_t points = 0, figures = 0;
    for (char c : digits) (c == '.' ? points : figures)++;
    if (points > 1 || figures == 0) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace

// Reads only the time part of a duration after a "PT" or "pt" prefix. Each run of digits is scaled
// by the letter that follows it (H 3600, M 60, S 1, in either case) and added to the sum.
// "PT1H2.5M" gives 3600 + 150 = 3750 seconds. A text without the prefix fails, and so does a
// letter with no digits before it or any other character. Trailing digits with no unit are
// dropped, so "PT90" gives 0.
std::optional<double> parse_w3c_duration(std::string_view text) {
    if (text.size() < 2 || !(text.substr(0, 2) == "PT" || text.substr(0, 2) == "pt")) return std::nullopt;
    double sum = 0;
    std::string number;
    for (char c : text.substr(2)) {
        if ((c >= '0' && c <= '9') || c == '.') {
            number.push_back(c);
            continue;
        }
        double unit;
        switch (c) {
            case 'H': case 'h': unit = 3600; break;
            case 'M': case 'm': unit = 60; break;
            case 'S': case 's': unit = 1; break;
            default: return std::nullopt;
        }
        auto v = decimal(number);
        if (!v) return std::nullopt;
        sum += *v * unit;
        number.clear();
    }
    return sum;
}

// A bare string becomes a link whose type is guessed from its extension. An object needs a string
// "url" and may add a type from "encodingFormat", a title, and a duration in seconds. Objects
// without a url, and all other values, give no link, so links_of drops them.
std::optional<json> w3c_link(const json& value) {
    if (value.is_string()) {
        const auto& url = value.get_ref<const std::string&>();
        return json{{"href", url}, {"type", std::string(mime_for(url))}};
    }
    if (!value.is_object()) return std::nullopt;
    auto url_it = value.find("url");
    if (url_it == value.end() || !url_it->is_string()) return std::nullopt;
    const auto& url = url_it->get_ref<const std::string&>();

    json link = {{"href", url}};
    auto format = value.find("encodingFormat");
    link["type"] = (format != value.end() && format->is_string()) ? format->get<std::string>()
                                                                   : std::string(mime_for(url));
    // A title or duration that cannot be read is left out; the link itself is still returned.
    if (auto name = value.find("name"); name != value.end())
        if (auto title = w3c_name(*name)) link["title"] = *title;
    if (auto duration = value.find("duration"); duration != value.end() && duration->is_string())
        if (auto seconds = parse_w3c_duration(duration->get_ref<const std::string&>())) link["duration"] = *seconds;
    return link;
}

namespace {

// Items that are not links are skipped silently. A non-array gives an empty array, so callers only
// need to test for emptiness.
json links_of(const json& list) {
    json out = json::array();
    if (!list.is_array()) return out;
    for (const auto& item : list)
        if (auto link = w3c_link(item)) out.push_back(std::move(*link));
    return out;
}

// Only a string member counts; a number or an object under the key gives the fallback.
std::string text_or(const json& pub, const char* key, std::string fallback) {
    auto it = pub.find(key);
    if (it != pub.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

}  // namespace

// Reads publication.json and requires a non-empty reading order. Resources come from "resources",
// or from "links" only when the "resources" key is absent. The manifest is built with the
// audiobook profile, and positions stay empty.
Result<Book> lpf_package(const ZipArchive& archive, const std::string& path) {
    auto bytes = read_entry(archive, "publication.json");
    if (!bytes) return std::move(bytes).take_error();
    auto parsed = parse_package_json(*bytes, "publication.json");
    if (!parsed) return std::move(parsed).take_error();
    json pub = std::move(parsed).value();
    // Replacing a non-object with an empty object lets the lookups below run; the result then
    // fails at the empty-reading-order check.
    if (!pub.is_object()) pub = json::object();  // no name, no reading order

    std::string title = "Audiobook";
    if (auto name = pub.find("name"); name != pub.end())
        if (auto t = w3c_name(*name)) title = *t;

    json reading_order = json::array();
    if (auto it = pub.find("readingOrder"); it != pub.end()) reading_order = links_of(*it);
    // The test runs after filtering, so a list whose items all lack a url fails here too.
    if (reading_order.empty()) return fail("LPF readingOrder 비어 있음");

    json resources = json::array();
    // A "resources" key wins whenever it is present, even if it is empty or not an array; "links"
    // is read only when that key is missing.
    if (auto it = pub.find("resources"); it != pub.end())
        resources = links_of(*it);
    else if (auto links = pub.find("links"); links != pub.end())
        resources = links_of(*links);

    Book book;
    book.source = Source::zip(path);
    // The language falls back to "und" and the identifier to the archive path.
    book.manifest = manifest_json(title, text_or(pub, "inLanguage", "und"), text_or(pub, "id", path),
                                  kAudiobookProfile, reading_order, resources, std::nullopt);
    book.positions = empty_positions();
    return book;
}

}  // namespace pubcore
