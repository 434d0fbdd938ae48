// META-INF/encryption.xml: which entries are stored coded, and how.
#include "pubcore/codec.h"
#include "pubcore/paths.h"
#include "pubcore/xml.h"

namespace pubcore {

namespace {
constexpr std::string_view kXmlEncNs = "http://www.w3.org/2001/04/xmlenc#";
}

CodedEntries parse_encryption_xml(std::string_view text) {
    CodedEntries out;
    auto doc = parse_xml(text);
    if (!doc) return out;  // an unreadable file lists nothing
    for_each_element(xml_root(*doc), [&](xmlNode* e) {
        if (local_name(e) != "EncryptedData" || ns_uri(e) != kXmlEncNs) return true;
        xmlNode* method = first_descendant(e, "EncryptionMethod", kXmlEncNs);
        auto algorithm = attr(method, "Algorithm");
        if (!algorithm) return true;
        xmlNode* ref = first_descendant(e, "CipherReference", kXmlEncNs);
        auto uri = attr(ref, "URI");
        if (!uri) return true;
        // The URI names a path from the container root, never a folder-relative one.
        out[zip_entry_path(*uri)] = *algorithm;
        return true;
    });
    return out;
}

CodedEntries protection_entries(std::string_view text) {
    CodedEntries all = parse_encryption_xml(text);
    for (auto it = all.begin(); it != all.end();) {
        if (it->second == kBase64Algorithm || it->second == kAes256CbcAlgorithm) ++it;
        else it = all.erase(it);
    }
    return all;
}

}  // namespace pubcore
