// DTBook to XHTML. The navigator shows XHTML only, so each DTBook element is
// written as the nearest XHTML element; renamed elements carry their DTBook
// name as a "dtb-<name>" class so styles can still tell them apart.
#include "pubcore/dtbook.h"

#include <array>

#include "pubcore/xml.h"

namespace pubcore {

namespace {

// Only these attributes survive, written in this fixed order whatever their order in the source;
// every other DTBook attribute is dropped.
constexpr std::array<std::string_view, 7> kKeptAttributes = {"id",      "src",     "alt", "href",
                                                             "colspan", "rowspan", "lang"};

// These elements keep their DTBook name in XHTML. xhtml_name checks them only after its own
// renamings, and they get no dtb- class because the tag equals the name.
constexpr std::array<std::string_view, 40> kSameName = {
    "p",   "q",     "a",    "h1",  "h2",   "h3",  "h4",  "h5",      "h6",         "em",
    "strong", "span", "cite", "code", "samp", "abbr", "acronym", "dfn", "kbd",      "sub",
    "sup", "bdo",   "div",  "pre", "blockquote", "ul", "ol", "li",   "dl",         "dt",
    "dd",  "table", "thead", "tbody", "tfoot", "tr", "th",  "td",      "col",
    "colgroup"};

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// Any name starting with "level" counts, so level1 through level6 and a bare level each nest the
// heading depth by one.
bool is_level(std::string_view name) { return name.size() >= 5 && name.substr(0, 5) == "level"; }

std::string heading_for(int depth) {
    // Clamps the level depth to the six HTML heading ranks: depth 0 (a heading outside any level)
    // gives h1, and depth 8 gives h6.
    int rank = depth < 1 ? 1 : depth > 6 ? 6 : depth;
    return "h" + std::to_string(rank);
}

// The XHTML element a DTBook element becomes; empty for one left out.
std::string xhtml_name(const xmlNode* el, std::string_view name, int depth) {
    if (name == "book") return "body";
    // An empty name makes ser_dtbook skip the element together with its whole subtree, so head
    // metadata never reaches the output.
    if (name == "head" || name == "meta") return {};
    if (one_of(name, {"frontmatter", "bodymatter", "rearmatter"}) || is_level(name)) return "section";
    if (name == "hd" || name == "bridgehead") return heading_for(depth);
    if (name == "doctitle") return "h1";
    if (name == "list") {
        auto type = attr(el, "type");
        // A missing type, or any value but ol, gives an unordered list.
        return type && *type == "ol" ? "ol" : "ul";
    }
    if (one_of(name, {"sent", "w", "lic", "pagenum", "linenum"})) return "span";
    if (one_of(name, {"note", "sidebar", "prodnote", "annotation"})) return "aside";
    if (one_of(name, {"line", "byline", "dateline", "docauthor", "covertitle"})) return "p";
    if (name == "noteref" || name == "annoref") return "a";
    if (name == "imggroup") return "figure";
    if (name == "caption") return "figcaption";
    if (one_of(name, {"br", "hr", "img"})) return std::string(name);
    for (auto same : kSameName)
        if (same == name) return std::string(name);
    // An unknown DTBook element becomes a div rather than being dropped, so its text is kept.
    return "div";
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    // xml_escape leaves quotes alone, so they are escaped here to keep the value inside its
    // double-quoted attribute.
    for (char c : xml_escape(value)) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    out += '"';
}

}  // namespace

// Escapes only &, < and >, which is enough for text content; attribute values get the extra quote
// handling in append_attribute.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

void ser_dtbook(const xmlNode* node, std::string& out, int depth) {
    if (!node) return;
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Text and CDATA are both written as escaped text, so a CDATA section is not kept as
            // one.
            if (node->content) out += xml_escape(reinterpret_cast<const char*>(node->content));
            return;
        case XML_ENTITY_REF_NODE: {
            // An entity the parser kept as a reference: write what it stands for.
            xmlChar* content = xmlNodeGetContent(node);
            if (content) {
                out += xml_escape(reinterpret_cast<const char*>(content));
                xmlFree(content);
            }
            return;
        }
        case XML_ELEMENT_NODE: break;
        // Comments, processing instructions and other node kinds are dropped.
        default: return;
    }

    std::string_view name = local_name(node);
    std::string tag = xhtml_name(node, name, depth);
    if (tag.empty()) return;

    out += '<';
    out += tag;
    for (auto kept : kKeptAttributes)
        if (auto value = attr(node, kept)) append_attribute(out, kept, *value);
    // For example, a list with type ol becomes <ol class="dtb-list">, and an hd becomes an hN with
    // class dtb-hd. Book is left unmarked as the body.
    if (tag != name && name != "book") append_attribute(out, "class", "dtb-" + std::string(name));

    // Void elements are self-closed, and any children they have are not written.
    if (tag == "br" || tag == "hr" || tag == "img") {
        out += "/>";
        return;
    }
    out += '>';
    // Levels raise the depth only for their contents: an hd directly in level1 sees depth 1 and
    // becomes h1, and one in a level2 inside it becomes h2.
    const int child_depth = is_level(name) ? depth + 1 : depth;
    for (const xmlNode* child = node->children; child; child = child->next) ser_dtbook(child, out, child_depth);
    out += "</";
    out += tag;
    out += '>';
}

Result<std::string> dtbook_to_xhtml(std::string_view dtbook_text, std::string_view title) {
    auto doc = parse_xml(dtbook_text);
    if (!doc) return fail("dtbook 파싱 실패: " + doc.error());
    xmlNode* book = nullptr;
    if (xmlNode* root = xml_root(*doc))
        for_each_element(root, [&](xmlNode* el) {
            // Walks until the first book element in document order; returning false after the
            // match stops the walk there.
            if (local_name(el) != "book") return true;
            book = el;
            return false;
        });
    if (!book) return fail("dtbook에 book 요소 없음");

    // The wrapper supplies html and head itself, and the book element supplies the body.
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out += "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";
    out += xml_escape(title);
    out += "</title></head>";
    ser_dtbook(book, out, 0);
    out += "</html>";
    return out;
}

}  // namespace pubcore
