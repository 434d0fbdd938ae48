/*
 * Finds the first --size option, splits its value at the first 'x' or 'X', and parses each side,
 * trimmed, as a decimal number. The search stops at that first option, so a bad value there gives
 * nothing even when a later one is valid.
 */
#include "lib/app/size_arg.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "lib/text/ascii_text.h"
#include "lib/app/process_args.h"

namespace brindal {

namespace {

// Optional sign, digits with an optional fraction, optional exponent.
std::optional<double> parse_decimal(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t whole = digits();
    size_t frac = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        frac = digits();
    }
    // A lone sign or "." has no digits and is refused, while "5." and ".5" are both accepted.
    if (whole + frac == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // from_chars takes no leading "+".
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as a
        // decimal reader rounds.
        return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<WindowSize> size_arg_of(const std::vector<std::string>& args) {
    std::optional<std::string> value;
    for (size_t i = 0; i < args.size() && !value; ++i) {
        const std::string& a = args[i];
        // A "--size" that is the last argument has no value and the search goes on; "--size="
        // alone gives an empty value, which fails below.
        if (a == "--size" && i + 1 < args.size())
            value = args[i + 1];
        else if (a.starts_with("--size="))
            value = a.substr(7);
    }
    if (!value) return std::nullopt;
    // "800x600" splits into "800" and "600", and " 1024.5 X 768 " into 1024.5 and 768; in "1x2x3"
    // the height side is "2x3", which is refused.
    size_t x = value->find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    auto w = parse_decimal(trim_ascii(std::string_view(*value).substr(0, x)));
    auto h = parse_decimal(trim_ascii(std::string_view(*value).substr(x + 1)));
    if (!w || !h) return std::nullopt;
    return WindowSize{*w, *h};
}

std::optional<WindowSize> size_arg() { return size_arg_of(process_args()); }

}  // namespace brindal
