// The one way the publication core reads XML: libxml2, namespace-aware,
// DOCTYPE read past but never fetched, no external entities, CDATA as text.
// Malformed XML is an error carrying the parser's description.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pubcore/result.h"

namespace pubcore {

struct XmlDocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

Result<XmlDoc> parse_xml(std::string_view text);

// What a refusal of an external entity says after the entity's name.
inline constexpr std::string_view kExternalEntityRefusal = "is external and is not read";

// Whether the bytes are a document another XML parser (the web view's)
// reads as they stand: well-formed in the encoding they declare, namespaces
// included, within libxml2's default depth, and using no entity they do not
// declare themselves (the HTML names do not count here). The refusal names
// the first fault.
Status check_xml_as_is(std::string_view bytes);

// Whether a document's own entities stay within the bounds parse_xml reads
// them under, for a document some other XML parser will read (the web
// view's has no such bounds). A document that declares entities of its own
// (an "<!ENTITY" in its bytes, in UTF-8, any ASCII-based encoding or UTF-16)
// is read by parse_xml, and its refusal is the answer; one that declares
// none is not parsed at all. UTF-16 bytes are read as UTF-16, any others as
// UTF-8 with replacement.
Status check_declared_entities(std::string_view bytes);

// The document element (nullptr for an empty document).
xmlNode* xml_root(const XmlDoc& doc);

// Local name of an element ("" for non-elements).
std::string_view local_name(const xmlNode* node);
// Namespace URI of an element ("" when it has none).
std::string_view ns_uri(const xmlNode* node);

// The element's first attribute with this local name, whatever its prefix.
std::optional<std::string> attr(const xmlNode* node, std::string_view local);

// All text below the element, in document order, trimmed at both ends.
std::string node_text(const xmlNode* node);

// The text of the first child when that child is text (untrimmed); none when
// the first child is anything else or there is no child.
std::optional<std::string> leading_text(const xmlNode* node);

// Element children in order.
std::vector<xmlNode*> child_elements(const xmlNode* node);
// Element children with this local name.
std::vector<xmlNode*> children_named(const xmlNode* node, std::string_view local);
xmlNode* first_child_named(const xmlNode* node, std::string_view local);

// Every element below `node` (the node itself first) in document order.
// Stop the walk early by answering false.
void for_each_element(xmlNode* node, const std::function<bool(xmlNode*)>& visit);
// The first descendant element (not the node itself) with this local name
// (and namespace, when given).
xmlNode* first_descendant(const xmlNode* node, std::string_view local,
                          std::string_view ns = {});

}  // namespace pubcore
