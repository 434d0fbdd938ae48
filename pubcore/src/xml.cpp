// libxml2 with every door to the outside shut: no network, no external
// subset, no external entity (a process-wide loader refuses them all, since
// entity substitution would otherwise read local files). Internal-subset
// entities are expanded under libxml2's own amplification limits, nesting is
// bounded by its default depth limit, and the HTML 4 named entities that
// XHTML 1.0 books use without shipping their DTD ("&nbsp;") resolve to their
// characters. Any other undefined entity is an error.
#include "pubcore/xml.h"

#include "pubcore/paths.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <mutex>

namespace pubcore {

namespace {

struct ParseState {
    std::string entity_error;  // our own refusal, reported before libxml2's
    std::string first_error;   // libxml2's first error, with its position
    bool html_names = true;    // whether the HTML named entities resolve
};

xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void install_entity_loader() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuse_external_entity);
    });
}

std::string utf8_of(unsigned cp) {
    std::string s;
    if (cp < 0x80) s.push_back(char(cp));
    else if (cp < 0x800) { s.push_back(char(0xC0 | (cp >> 6))); s.push_back(char(0x80 | (cp & 0x3F))); }
    else if (cp < 0x10000) {
        s.push_back(char(0xE0 | (cp >> 12)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(char(0xF0 | (cp >> 18)));
        s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    }
    return s;
}

// Entities of the HTML set are kept in a side DTD of the document being
// parsed (never linked into its tree), so they live and die with it.
xmlEntityPtr html_entity(xmlDocPtr doc, const xmlChar* name) {
    const htmlEntityDesc* desc = htmlEntityLookup(name);
    if (!desc) return nullptr;
    if (!doc->extSubset && !xmlNewDtd(doc, BAD_CAST "html-entities", nullptr, nullptr)) return nullptr;
    if (xmlEntityPtr known = xmlGetDtdEntity(doc, name)) return known;
    std::string value = utf8_of(desc->value);
    return xmlAddDtdEntity(doc, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, BAD_CAST value.c_str());
}

xmlEntityPtr get_entity(void* ctx, const xmlChar* name) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* st = static_cast<ParseState*>(ctxt->_private);
    if (!ctxt->inSubset)
        if (xmlEntityPtr pre = xmlGetPredefinedEntity(name)) return pre;
    xmlDocPtr doc = ctxt->myDoc;
    if (!doc) return nullptr;
    if (xmlEntityPtr ent = xmlGetDocEntity(doc, name)) {
        if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
            if (st && st->entity_error.empty())
                st->entity_error = std::string("Entity '") + reinterpret_cast<const char*>(name) + "' " +
                                   std::string(kExternalEntityRefusal);
            // Not well-formed from here on, so libxml2 does not fall back
            // to its own look-up (which would try to load the entity).
            ctxt->wellFormed = 0;
            xmlStopParser(ctxt);
            return nullptr;
        }
        return ent;
    }
    if (ctxt->inSubset) return nullptr;
    if (st && st->html_names)
        if (xmlEntityPtr h = html_entity(doc, name)) return h;
    if (st && st->entity_error.empty())
        st->entity_error = std::string("Entity '") + reinterpret_cast<const char*>(name) + "' not defined";
    return nullptr;
}

// The document type declaration is read past; its external subset never is.
void skip_external_subset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

void collect_error(void* user, xmlErrorPtr err) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    if (!ctxt || !ctxt->_private || !err || err->level < XML_ERR_ERROR) return;
    auto* st = static_cast<ParseState*>(ctxt->_private);
    if (!st->first_error.empty()) return;
    std::string msg = err->message ? err->message : "XML error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    st->first_error = msg + " (line " + std::to_string(err->line) + ", column " + std::to_string(err->int2) + ")";
}

bool is_text(const xmlNode* n) {
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

// Unicode White_Space code points.
bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point starting at i (text is valid UTF-8 from libxml2).
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
    unsigned char c = s[i];
    if (c < 0x80) { len = 1; return c; }
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (n == 0 || i + n >= s.size()) { len = 1; return 0xFFFD; }
    uint32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    len = n + 1;
    return cp;
}

std::string trim_unicode(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t len;
        if (!is_unicode_space(decode_at(s, begin, len))) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t len;
        if (!is_unicode_space(decode_at(s, start, len))) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

bool name_matches(const xmlNode* n, std::string_view local) {
    return n && n->type == XML_ELEMENT_NODE && local_name(n) == local;
}

// A name as stored: with an undeclared prefix libxml2 keeps "p:name" whole.
std::string_view strip_prefix(const xmlChar* name) {
    if (!name) return {};
    std::string_view s(reinterpret_cast<const char*>(name));
    size_t colon = s.find(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

constexpr std::string_view kEntityDeclaration = "<!ENTITY";

// The declaration as UTF-16 writes it, little- or big-endian.
std::string utf16_form(std::string_view ascii, bool little) {
    std::string out;
    for (char c : ascii) {
        if (!little) out.push_back('\0');
        out.push_back(c);
        if (little) out.push_back('\0');
    }
    return out;
}

// UTF-16 code units to UTF-8; a lone surrogate or an odd last byte becomes
// U+FFFD, and a leading byte-order mark is dropped.
std::string utf8_of_utf16(std::string_view bytes, bool little) {
    auto unit = [&](size_t i) -> unsigned {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    std::string out;
    size_t i = 0;
    if (bytes.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        unsigned u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            unsigned low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                out += utf8_of(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out += utf8_of(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    if (i < bytes.size()) out += utf8_of(0xFFFD);
    return out;
}

}  // namespace

Status check_declared_entities(std::string_view bytes) {
    std::string text;
    if (bytes.find(kEntityDeclaration) != std::string_view::npos) {
        text = utf8_lossy(bytes);
    } else {
        const size_t le = bytes.find(utf16_form(kEntityDeclaration, true));
        const size_t be = bytes.find(utf16_form(kEntityDeclaration, false));
        if (le == std::string_view::npos && be == std::string_view::npos) return ok_status();
        // Each form also turns up, one byte off, in text of the other byte
        // order: where it starts tells them apart, and a byte-order mark
        // settles it.
        bool little = le != std::string_view::npos ? le % 2 == 0 : be % 2 != 0;
        if (bytes.starts_with("\xFF\xFE")) little = true;
        else if (bytes.starts_with("\xFE\xFF")) little = false;
        text = utf8_of_utf16(bytes, little);
    }
    auto doc = parse_xml(text);
    if (!doc) return std::move(doc).take_error();
    return ok_status();
}

namespace {

// `encoding` nullptr: as the bytes declare it (a byte-order mark, the XML
// declaration), else UTF-8.
Result<XmlDoc> parse_with(std::string_view text, const char* encoding, bool html_names) {
    install_entity_loader();
    if (text.size() > static_cast<size_t>(INT32_MAX)) return fail("XML document too large");
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return fail("cannot create the XML parser");
    ParseState st;
    st.html_names = html_names;
    ctxt->_private = &st;
    ctxt->sax->getEntity = get_entity;
    ctxt->sax->externalSubset = skip_external_subset;
    ctxt->sax->serror = collect_error;
    ctxt->sax->error = nullptr;
    ctxt->sax->warning = nullptr;
    int options = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr raw = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, encoding, options);
    XmlDoc doc(raw);
    // Read as they stand, the bytes must satisfy namespaces too: the web
    // view's parser refuses an undeclared prefix.
    bool well_formed = ctxt->wellFormed != 0 && (html_names || ctxt->nsWellFormed != 0);
    xmlFreeParserCtxt(ctxt);
    if (!st.entity_error.empty()) return fail(st.entity_error);
    if (!doc || !well_formed) return fail(st.first_error.empty() ? "malformed XML document" : st.first_error);
    return doc;
}

}  // namespace

// Callers hand over text already decoded to UTF-8, so an encoding named in
// the XML declaration must not re-decode it.
Result<XmlDoc> parse_xml(std::string_view text) { return parse_with(text, "UTF-8", true); }

Status check_xml_as_is(std::string_view bytes) {
    auto doc = parse_with(bytes, nullptr, false);
    if (!doc) return std::move(doc).take_error();
    return ok_status();
}

xmlNode* xml_root(const XmlDoc& doc) { return doc ? xmlDocGetRootElement(doc.get()) : nullptr; }

std::string_view local_name(const xmlNode* node) {
    if (!node || node->type != XML_ELEMENT_NODE) return {};
    return strip_prefix(node->name);
}

std::string_view ns_uri(const xmlNode* node) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->ns || !node->ns->href) return {};
    return reinterpret_cast<const char*>(node->ns->href);
}

std::optional<std::string> attr(const xmlNode* node, std::string_view local) {
    if (!node || node->type != XML_ELEMENT_NODE) return std::nullopt;
    for (xmlAttr* a = node->properties; a; a = a->next) {
        if (strip_prefix(a->name) != local) continue;
        xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
        std::string value = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return value;
    }
    return std::nullopt;
}

std::string node_text(const xmlNode* node) {
    std::string all;
    if (!node) return all;
    // Iterative walk: no recursion on the caller's stack, whatever the depth.
    const xmlNode* cur = node->children;
    while (cur) {
        if (is_text(cur) && cur->content) all += reinterpret_cast<const char*>(cur->content);
        if (cur->type == XML_ELEMENT_NODE && cur->children) {
            cur = cur->children;
            continue;
        }
        while (cur && !cur->next && cur != node) {
            cur = cur->parent;
            if (cur == node) cur = nullptr;
        }
        if (cur) cur = cur->next;
    }
    return trim_unicode(all);
}

std::optional<std::string> leading_text(const xmlNode* node) {
    if (!node || !node->children || !is_text(node->children)) return std::nullopt;
    // Adjacent text nodes (text beside substituted entities) read as one.
    std::string text;
    for (const xmlNode* c = node->children; c && is_text(c); c = c->next)
        if (c->content) text += reinterpret_cast<const char*>(c->content);
    return text;
}

std::vector<xmlNode*> child_elements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

std::vector<xmlNode*> children_named(const xmlNode* node, std::string_view local) {
    std::vector<xmlNode*> out;
    if (!node) return out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (name_matches(c, local)) out.push_back(c);
    return out;
}

xmlNode* first_child_named(const xmlNode* node, std::string_view local) {
    if (!node) return nullptr;
    for (xmlNode* c = node->children; c; c = c->next)
        if (name_matches(c, local)) return c;
    return nullptr;
}

void for_each_element(xmlNode* node, const std::function<bool(xmlNode*)>& visit) {
    if (!node) return;
    xmlNode* cur = node;
    while (cur) {
        if (cur->type == XML_ELEMENT_NODE) {
            if (!visit(cur)) return;
            if (cur->children) {
                cur = cur->children;
                continue;
            }
        }
        if (cur == node) return;
        while (!cur->next) {
            cur = cur->parent;
            if (!cur || cur == node) return;
        }
        cur = cur->next;
    }
}

xmlNode* first_descendant(const xmlNode* node, std::string_view local, std::string_view ns) {
    if (!node) return nullptr;
    xmlNode* found = nullptr;
    for (xmlNode* c = node->children; c && !found; c = c->next) {
        for_each_element(c, [&](xmlNode* e) {
            if (local_name(e) == local && (ns.empty() || ns_uri(e) == ns)) {
                found = e;
                return false;
            }
            return true;
        });
    }
    return found;
}

}  // namespace pubcore
