#include "pubcore/readable_chapter.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pubcore/paths.h"
#include "pubcore/xml.h"

namespace pubcore {

namespace {

constexpr std::string_view kXhtmlNs = "http://www.w3.org/1999/xhtml";
// libxml2's parsers stop at this depth (without their "huge" option).
constexpr int kParserDepth = 256;
// How far past the size bound the source is read: what a cut may still
// need of it (the markup that the text of the bound comes wrapped in).
constexpr size_t kReadPastBound = 64u << 10;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// UTF-16 shows in a byte-order mark, or in the zero byte beside its "<".
bool is_utf16(std::string_view b) {
    if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) return true;
    return b.size() >= 2 && ((b[0] == '<' && b[1] == '\0') || (b[0] == '\0' && b[1] == '<'));
}

// Nothing but white space (and byte-order marks), or bytes that are no text
// at all: control bytes, one in eight or more, where text has none.
bool holds_no_text(std::string_view b) {
    size_t shown = 0, control = 0;
    for (unsigned char c : b) {
        if (c < 0x20 && !is_space(c)) ++control;
        else if (!is_space(c) && c != 0xEF && c != 0xBB && c != 0xBF) ++shown;
    }
    return shown == 0 || control * 8 >= b.size();
}

// A code point after which, or inside a run of which, lines do not break
// without white space. From U+0E00 on (Thai, the CJK scripts and the rest)
// lines break between letters, so those runs never count as unbroken.
bool unbreakable_lead(unsigned char c) { return c > 0x20 && c < 0xE0; }

// Whether text outside the tags holds a run longer than `bound` with no
// break opportunity (counted in characters; continuation bytes are not).
bool has_long_run(std::string_view b, size_t bound) {
    size_t run = 0;
    bool in_tag = false;
    for (unsigned char c : b) {
        if (in_tag) {
            in_tag = c != '>';
            continue;
        }
        if (c == '<') {
            in_tag = true;
            run = 0;
        } else if ((c & 0xC0) == 0x80) {
            continue;
        } else if (unbreakable_lead(c)) {
            if (++run > bound) return true;
        } else {
            run = 0;
        }
    }
    return false;
}

// Whether the markup holds more start tags than `bound`.
bool has_many_elements(std::string_view b, size_t bound) {
    size_t n = 0;
    for (size_t at = b.find('<'); at != std::string_view::npos && at + 1 < b.size(); at = b.find('<', at + 1))
        if (std::isalpha(static_cast<unsigned char>(b[at + 1])) && ++n > bound) return true;
    return false;
}

// The encoding the chapter names (XML declaration, meta charset), else UTF-8.
std::string declared_encoding(std::string_view b) {
    std::string head(b.substr(0, 1024));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view key : {"encoding=", "charset="}) {
        size_t at = head.find(key);
        if (at == std::string::npos) continue;
        at += key.size();
        while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
        size_t end = at;
        while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' || head[end] == '_'))
            ++end;
        if (end > at) return head.substr(at, end - at);
    }
    return "utf-8";
}

bool is_utf8_name(const std::string& enc) { return enc == "utf-8" || enc == "utf8"; }

bool is_void(std::string_view n) {
    for (std::string_view v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                               "source", "track", "wbr"})
        if (n == v) return true;
    return false;
}

bool shows_something(std::string_view n) {
    for (std::string_view v : {"img", "svg", "image", "video", "audio", "object", "embed", "canvas", "iframe", "math",
                               "picture"})
        if (n == v) return true;
    return false;
}

bool is_raw_text(std::string_view n) { return n == "style" || n == "script"; }

// Elements whose text a reader sees as a block of its own: in plain text,
// each begins a line.
bool is_block(std::string_view n) {
    for (std::string_view v : {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul", "ol", "dl", "dt", "dd",
                               "blockquote", "section", "article", "aside", "header", "footer", "nav", "main",
                               "figure", "figcaption", "table", "caption", "tr", "pre", "hr", "address", "details",
                               "summary", "body"})
        if (n == v) return true;
    return false;
}

// Elements whose text is not read as the chapter's own.
bool is_unread(std::string_view n) { return n == "head" || n == "title" || is_raw_text(n); }

// A name an XML parser takes: ASCII letters, digits and ._-: (a first
// character that is a letter, '_' or ':'); anything else is left out.
bool is_xml_name(std::string_view n) {
    if (n.empty()) return false;
    auto c0 = static_cast<unsigned char>(n[0]);
    if (!(std::isalpha(c0) || c0 == '_' || c0 == ':')) return false;
    for (unsigned char c : n)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
    return true;
}

std::string_view chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string qualified(const xmlNs* ns, const xmlChar* name) {
    std::string q;
    if (ns && ns->prefix) q = std::string(chars(ns->prefix)) + ":";
    return q + std::string(chars(name));
}

// Text as XML takes it: valid UTF-8, no control character but tab, line
// feed and carriage return.
std::string clean_text(std::string_view s) {
    std::string t = utf8_lossy(s);
    std::string out;
    out.reserve(t.size());
    for (unsigned char c : t)
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out.push_back(static_cast<char>(c));
    return out;
}

void escape_into(std::string& out, std::string_view s, bool attribute) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out.push_back(c);
        }
    }
}

struct HtmlDocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Writes a parsed tree out within the bounds.
class Writer {
public:
    Writer(bool html, bool from_html, const ChapterBounds& bounds, const ChapterNotes& notes)
        : html_(html), from_html_(from_html), bounds_(bounds), notes_(notes) {}

    void write(xmlNode* root);
    std::string take() { return std::move(out_); }
    bool cut() const { return cut_; }
    bool plain() const { return plain_open_; }

private:
    struct Open {
        const xmlNode* node = nullptr;  // none for the plain text's own element
        std::string name;
        bool raw = false;
        std::vector<std::string> prefixes;  // declared here (read as HTML)
    };

    bool prefix_declared(std::string_view prefix) const {
        if (prefix == "xml") return true;
        for (const auto& o : open_)
            for (const auto& p : o.prefixes)
                if (p == prefix) return true;
        return false;
    }
    // Room is kept for the note and the end tags of a cut.
    size_t budget() const { return bounds_.bytes - std::min(bounds_.bytes / 4, size_t{16} << 10); }
    bool full() const { return out_.size() >= budget() || (!plain_ && elements_ + 16 >= bounds_.elements); }
    void start(xmlNode* n, bool root);
    void text(std::string_view s);
    void write_text(std::string s);
    void plain_text(std::string_view s);
    void plain_element(const xmlNode* n, bool opens);
    void open_plain();
    void end(const xmlNode* n);
    void note(const std::string& sentence) {
        out_ += html_ ? "<p>" : "<p xmlns=\"" + std::string(kXhtmlNs) + "\">";
        escape_into(out_, sentence, false);
        out_ += "</p>";
    }

    bool html_, from_html_;
    ChapterBounds bounds_;
    const ChapterNotes& notes_;
    std::string out_;
    std::vector<Open> open_;
    size_t run_ = 0;
    size_t elements_ = 0;
    bool cut_ = false;
    // Past the element bound: the rest is written as text in one element.
    bool plain_ = false;
    bool plain_open_ = false;
    size_t unread_ = 0;   // depth inside elements whose text is not read
    int pending_ = 0;     // line breaks owed before the next text
};

void Writer::start(xmlNode* n, bool root) {
    ++elements_;
    Open o;
    std::string name = qualified(n->ns, n->name);
    struct Attr {
        std::string value;
        bool resolved = true;  // its prefix, if any, stands for a namespace
    };
    std::vector<std::pair<std::string, Attr>> attrs;
    bool has_default_ns = false;
    for (xmlNs* ns = n->nsDef; ns; ns = ns->next) {
        std::string key = ns->prefix ? "xmlns:" + std::string(chars(ns->prefix)) : "xmlns";
        if (!ns->prefix) has_default_ns = true;
        attrs.emplace_back(key, Attr{std::string(chars(ns->href))});
    }
    for (xmlAttr* a = n->properties; a; a = a->next) {
        std::string key = qualified(a->ns, a->name);
        if (!is_xml_name(key)) continue;
        xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
        std::string value = clean_text(chars(v));
        xmlFree(v);
        if (from_html_) {
            if (key == "xmlns") has_default_ns = true;
            if (key.starts_with("xmlns:")) o.prefixes.push_back(key.substr(6));
        }
        const bool resolved = a->ns != nullptr;
        attrs.emplace_back(std::move(key), Attr{std::move(value), resolved});
    }
    // A prefix declared nowhere would make the written chapter malformed:
    // read as XML, such a name kept its prefix with no namespace; read as
    // HTML, prefixes are only letters of a name, declared by xmlns
    // attributes.
    auto declared = [&](const std::string& key, bool resolved) {
        size_t colon = key.find(':');
        if (colon == std::string::npos || key.starts_with("xmlns")) return true;
        if (!from_html_) return resolved;
        std::string prefix = key.substr(0, colon);
        return prefix_declared(prefix) || std::find(o.prefixes.begin(), o.prefixes.end(), prefix) != o.prefixes.end();
    };
    if (!declared(name, n->ns != nullptr)) name = name.substr(name.find(':') + 1);
    std::erase_if(attrs, [&](const auto& kv) { return !declared(kv.first, kv.second.resolved); });
    if (!is_xml_name(name)) name = "span";
    out_ += "<" + name;
    if (root && !html_ && !has_default_ns && !n->ns) out_ += " xmlns=\"" + std::string(kXhtmlNs) + "\"";
    for (const auto& [k, v] : attrs) {
        out_ += " " + k + "=\"";
        escape_into(out_, v.value, true);
        out_ += "\"";
    }
    const std::string local(chars(n->name));
    o.raw = is_raw_text(local);
    if (!n->children && is_void(local)) {
        out_ += "/>";
        return;
    }
    out_ += ">";
    o.node = n;
    o.name = name;
    open_.push_back(std::move(o));
    if (!n->children) {
        out_ += "</" + name + ">";
        open_.pop_back();
    }
}

void Writer::text(std::string_view raw) {
    std::string s = clean_text(raw);
    const bool raw_text = !open_.empty() && open_.back().raw;
    if (raw_text) {
        // Style sheets and scripts are written as they are, in HTML: their
        // text ends only at their end tag.
        if (html_ && s.find("</") == std::string::npos) out_ += s;
        else if (!html_) escape_into(out_, s, false);
        return;
    }
    write_text(std::move(s));
}

// Text up to the size bound, with a break opportunity in every overlong run.
void Writer::write_text(std::string s) {
    size_t room = budget() > out_.size() ? budget() - out_.size() : 0;
    if (s.size() > room) {
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
        s.resize(end);
        cut_ = true;
    }
    std::string broken;
    broken.reserve(s.size() + s.size() / bounds_.run * 3);
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            if (unbreakable_lead(c)) {
                if (++run_ > bounds_.run) {
                    broken += "\xE2\x80\x8B";  // ZERO WIDTH SPACE
                    run_ = 1;
                }
            } else {
                run_ = 0;
            }
        }
        broken.push_back(static_cast<char>(c));
    }
    escape_into(out_, broken, false);
}

// The plain text's element takes the place of everything open below the
// body: the rest of the chapter is text in it, a line for each block and
// each break, every line indented as the page indents its paragraphs.
void Writer::open_plain() {
    size_t keep = 0;
    for (size_t i = 0; i < open_.size(); ++i)
        if (open_[i].node && chars(open_[i].node->name) == "body") keep = i;
    while (open_.size() > keep + 1) {
        out_ += "</" + open_.back().name + ">";
        open_.pop_back();
    }
    note(notes_.plain);
    out_ += html_ ? "<div" : "<div xmlns=\"" + std::string(kXhtmlNs) + "\"";
    out_ += " style=\"white-space: pre-line; text-indent: 1em each-line\">";
    open_.push_back(Open{nullptr, "div", false, {}});
    plain_open_ = true;
    pending_ = 0;
}

void Writer::plain_text(std::string_view raw) {
    if (unread_) return;
    std::string s = clean_text(raw);
    // Line breaks of the source are only white space: the lines shown are
    // those of the chapter's breaks and blocks.
    std::string collapsed;
    collapsed.reserve(s.size());
    for (unsigned char c : s) {
        if (!is_space(c)) collapsed.push_back(static_cast<char>(c));
        else if (collapsed.empty() || collapsed.back() != ' ') collapsed.push_back(' ');
    }
    const bool blank = collapsed.find_first_not_of(' ') == std::string::npos;
    if (blank && (pending_ || !plain_open_ || collapsed.empty())) return;
    if (!plain_open_) open_plain();
    else if (pending_) {
        out_.append(static_cast<size_t>(pending_), '\n');
        run_ = 0;
    }
    pending_ = 0;
    write_text(std::move(collapsed));
}

void Writer::plain_element(const xmlNode* n, bool opens) {
    const std::string_view name = chars(n->name);
    if (is_unread(name)) {
        if (!n->children) return;
        if (opens) ++unread_;
        else if (unread_) --unread_;
        return;
    }
    // A picture left out is told, even with no text after it.
    if (opens && !plain_open_ && shows_something(name)) open_plain();
    if (name == "br") {
        if (opens) pending_ = std::min(pending_ + 1, 2);
    } else if (is_block(name)) {
        pending_ = std::max(pending_, 1);
    } else if ((name == "td" || name == "th") && opens) {
        plain_text(" ");
    }
}

// Leaving element `n`: it closes if it was written and is still open.
void Writer::end(const xmlNode* n) {
    for (size_t i = open_.size(); i-- > 0;) {
        if (open_[i].node != n) continue;
        while (open_.size() > i) {
            out_ += "</" + open_.back().name + ">";
            open_.pop_back();
        }
        return;
    }
}

void Writer::write(xmlNode* root) {
    out_ = html_ ? "<!DOCTYPE html>\n" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // An iterative walk: no recursion, whatever the depth.
    xmlNode* cur = root;
    while (cur && !cut_) {
        bool descend = false;
        if (cur->type == XML_ELEMENT_NODE) {
            // Near the element bound the plain text begins with a block,
            // not inside one.
            if (!plain_ && elements_ + 64 >= bounds_.elements && is_block(chars(cur->name))) plain_ = true;
            if (plain_) plain_element(cur, true);
            else start(cur, cur == root);
            descend = cur->children != nullptr;
            if (plain_ && !descend) plain_element(cur, false);
        } else if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
            if (plain_) plain_text(chars(cur->content));
            else text(chars(cur->content));
        }
        if (!cut_ && full()) {
            // Past the element bound the rest goes on as plain text, up to
            // the size bound.
            if (out_.size() >= budget()) cut_ = true;
            else plain_ = true;
        }
        if (cut_) break;
        if (descend) {
            cur = cur->children;
            continue;
        }
        while (cur != root && !cur->next) {
            cur = cur->parent;
            if (cur->type == XML_ELEMENT_NODE) {
                if (plain_) plain_element(cur, false);
                end(cur);
            }
        }
        if (cur == root) break;
        cur = cur->next;
    }
    // A cut ends where the text stopped, with its note; every open element closes.
    if (cut_) {
        while (!open_.empty() && open_.back().raw) {
            out_ += "</" + open_.back().name + ">";
            open_.pop_back();
        }
        if (!open_.empty()) note(notes_.cut);
    }
    while (!open_.empty()) {
        out_ += "</" + open_.back().name + ">";
        open_.pop_back();
    }
}

// The deepest element below `root` (iteratively), and whether anything
// below it shows: text outside the head, or a picture of some kind.
struct Survey {
    int depth = 0;
    bool shows = false;
};

Survey survey(xmlNode* root) {
    Survey s;
    int depth = 0;
    xmlNode* cur = root;
    while (cur) {
        const std::string_view name = cur->type == XML_ELEMENT_NODE ? chars(cur->name) : "";
        bool descend = false;
        if (cur->type == XML_ELEMENT_NODE) {
            s.depth = std::max(s.depth, depth + 1);
            if (shows_something(name)) s.shows = true;
            descend = cur->children && name != "head" && !is_raw_text(name);
            if (name == "head" || is_raw_text(name)) {
                // Their depth still counts.
                for (xmlNode* c = cur->children; c; c = c->next)
                    if (c->type == XML_ELEMENT_NODE) s.depth = std::max(s.depth, depth + 2);
            }
        } else if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content) {
            for (const xmlChar* p = cur->content; *p && !s.shows; ++p)
                if (!is_space(*p)) s.shows = true;
        }
        if (descend) {
            cur = cur->children;
            ++depth;
            continue;
        }
        while (cur != root && !cur->next) {
            cur = cur->parent;
            --depth;
        }
        if (cur == root) break;
        cur = cur->next;
    }
    return s;
}

}  // namespace

ReadableChapter readable_chapter(std::string_view bytes, bool html, const ChapterNotes& notes,
                                 const ChapterBounds& bounds) {
    ReadableChapter r;
    // A chapter in UTF-16 is rare and left to the web view as it is.
    if (is_utf16(bytes)) return r;
    if (holds_no_text(bytes)) {
        r.form = ChapterForm::nothing_to_show;
        return r;
    }
    const bool long_run = has_long_run(bytes, bounds.run);
    if (bytes.size() <= bounds.bytes && !long_run && !has_many_elements(bytes, bounds.elements) &&
        (html || check_xml_as_is(bytes)))
        return r;

    // Past the size bound only the beginning is read: the rest is cut anyway.
    std::string_view source = bytes;
    const bool truncated = bytes.size() > bounds.bytes + kReadPastBound;
    if (truncated) {
        source = bytes.substr(0, bounds.bytes + kReadPastBound);
        // Never inside a tag.
        if (size_t lt = source.rfind('<'); lt != std::string_view::npos && lt > bounds.bytes) source = source.substr(0, lt);
    }
    const std::string encoding = declared_encoding(source);
    std::unique_ptr<xmlDoc, HtmlDocDeleter> doc;
    bool from_html = true;
    // Well-formed but for the HTML names, or only too large: the XML tree
    // keeps its namespaces.
    if (!html && !truncated && is_utf8_name(encoding)) {
        if (auto xml = parse_xml(source)) {
            doc.reset(xml->release());
            from_html = false;
        }
    }
    if (!doc) {
        if (source.size() > static_cast<size_t>(INT32_MAX)) return r;
        const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
        const int size = static_cast<int>(source.size());
        doc.reset(htmlReadMemory(source.data(), size, nullptr, encoding.c_str(), options));
        // An encoding libxml2 does not know: read as UTF-8.
        if (!doc && !is_utf8_name(encoding)) doc.reset(htmlReadMemory(source.data(), size, nullptr, "UTF-8", options));
    }
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        r.form = ChapterForm::nothing_to_show;
        return r;
    }
    const Survey seen = survey(root);
    // A chapter that stopped at the depth bound shows at least its note.
    if (!seen.shows && seen.depth < kParserDepth - 1) {
        r.form = ChapterForm::nothing_to_show;
        return r;
    }
    Writer w(html, from_html, bounds, notes);
    w.write(root);
    r.form = ChapterForm::rewritten;
    // The parser stops at its depth, before any cut of the source.
    r.deep = seen.depth >= kParserDepth - 1;
    r.cut = w.cut() || (truncated && !r.deep);
    r.plain = w.plain();
    r.text = w.take();
    if (r.deep || (r.cut && !w.cut())) {
        // The chapter ended early before the writer's own bound: the note
        // closes the body.
        size_t close = r.text.rfind("</body>");
        if (close == std::string::npos) close = r.text.rfind("</");
        std::string sentence;
        escape_into(sentence, r.deep ? notes.deep : notes.cut, false);
        r.text.insert(close, (html ? "<p>" : "<p xmlns=\"" + std::string(kXhtmlNs) + "\">") + sentence + "</p>");
    }
    return r;
}

}  // namespace pubcore
