/*
 * Parses URL text into scheme, host and port, the parts an origin needs. parse_url trims the text,
 * reads the scheme, and finds the authority: for the special schemes, those with a default port,
 * after any run of slashes or backslashes; for others only after "//". parse_host then checks and
 * lowercases the host, turning hosts that end in a number into dotted IPv4, and a port equal to
 * the scheme's default is dropped. url_origin builds the origin string from the result.
 */
#include "lib/text/url.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace brindal {

namespace {

// The special schemes are exactly those listed here; is_special reads them from this port table.
std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return default_port(scheme).has_value();
}

// Returns -1 for a non-hex character; callers also use it for decimal and octal digits by checking
// the value against the base.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    // A bare "0x" reads as zero. For example "0x1A" gives 26 and "017" gives 15.
    if (part.empty()) return 0;
    uint64_t v = 0;
    for (char c : part) {
        int d = hex_value(c);
        if (d < 0 || d >= base) return std::nullopt;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return v;  // already too large; caller refuses
    }
    return v;
}

// Looks at the last label after one trailing dot is dropped: all decimal digits, or a valid hex
// number with a 0x prefix. So "a.b.42" and "x.0x1f" count, "foo.bar" and "a.017x" do not.
bool ends_in_number(std::string_view host) {
    std::string_view last = host;
    if (!last.empty() && last.back() == '.') last.remove_suffix(1);
    size_t dot = last.rfind('.');
    if (dot != std::string_view::npos) last = last.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) return true;
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
           (last[1] == 'x' || last[1] == 'X');
}

// A host ending in a number is an IPv4 address and is written in dotted form.
std::optional<std::string> parse_ipv4(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    std::vector<uint64_t> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        auto n = ipv4_number(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
        if (!n) return std::nullopt;
        parts.push_back(*n);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // One to four parts are allowed; every part before the last must fit in a byte.
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] > 255) return std::nullopt;
    // The last part fills the bytes left over: with two parts it must be below 2^24. For example
    // "127.1" gives 127 << 24 plus 1, printed as 127.0.0.1.
    uint64_t last_limit = 1ull << (8 * (5 - parts.size()));
    if (parts.back() >= last_limit) return std::nullopt;
    uint64_t v = parts.back();
    for (size_t i = 0; i + 1 < parts.size(); ++i) v += parts[i] << (8 * (3 - i));
    return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
           std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

std::optional<std::string> parse_host(std::string_view raw) {
    if (raw.empty()) return std::nullopt;
    if (raw.front() == '[') {
        // A bracketed host must hold at least one character, and only hex digits, colons and dots,
        // which are lowercased; its shape is not checked further.
        if (raw.back() != ']' || raw.size() < 3) return std::nullopt;
        std::string h;
        for (char c : raw.substr(1, raw.size() - 2)) {
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return std::nullopt;
            h.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        return "[" + h + "]";
    }
    // The host is percent-decoded before the check, so an encoded forbidden character is refused
    // too.
    std::string h = percent_decode(raw);
    for (char& c : h) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return std::nullopt;
        switch (c) {
            case '#': case '%': case '/': case ':': case '<': case '>': case '?':
            case '@': case '[': case '\\': case ']': case '^': case '|':
                return std::nullopt;
            default: break;
        }
        c = static_cast<char>(std::tolower(u));
    }
    if (ends_in_number(h)) return parse_ipv4(h);
    return h;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    // Leading and trailing blanks and control characters are dropped, tabs and
    // line feeds removed anywhere, as browsers do.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string s;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);

    // The scheme runs up to the first colon and must start with a letter; it is lowercased as it
    // is read.
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    ParsedUrl url;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
        url.scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    std::string_view rest = std::string_view(s).substr(colon + 1);
    url.special = is_special(url.scheme);

    std::string_view authority;
    bool has_authority = false;
    // Special schemes accept any number of slashes or backslashes before the authority, so
    // "http:example.com" and "http:\\example.com" both find example.com.
    if (url.special) {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        size_t end = rest.find_first_of("/\\?#");
        authority = rest.substr(0, end);
        has_authority = true;
    } else if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        authority = rest.substr(0, end);
        has_authority = true;
    }
    // A non-special URL without "//", such as "mailto:x", yields only its scheme, with an empty
    // host and no port.
    if (!has_authority) return url;

    // Anything up to the last "@" is user information and is dropped.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    size_t bracket = authority.rfind(']');
    size_t pc = authority.rfind(':');
    // A colon counts as the port separator only after any closing bracket, so the colons of an
    // IPv6 host are not read as a port.
    if (pc != std::string_view::npos && (bracket == std::string_view::npos || pc > bracket)) {
        host_text = authority.substr(0, pc);
        port_text = authority.substr(pc + 1);
        has_port = true;
    }
    if (host_text.empty()) {
        if (url.special) return std::nullopt;
    } else {
        auto host = parse_host(host_text);
        if (!host) return std::nullopt;
        url.host = *host;
    }
    // An empty port after the colon is ignored; a port equal to the scheme's default, as 443 for
    // https, is left unset.
    if (has_port && !port_text.empty()) {
        long v = 0;
        for (char c : port_text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            v = v * 10 + (c - '0');
            if (v > 65535) return std::nullopt;
        }
        if (default_port(url.scheme) != static_cast<int>(v)) url.port = static_cast<int>(v);
    }
    return url;
}

std::string url_origin(const ParsedUrl& url) {
    if (!url.special) return "null";
    std::string o = url.scheme + "://" + url.host;
    if (url.port) o += ":" + std::to_string(*url.port);
    return o;
}

}  // namespace brindal
