// DAISY 3 talking books. A book with DTBook text becomes a text book: each
// DTBook document is converted to XHTML once, at opening, and served from
// memory; the NCX table of contents is pointed at the converted documents.
// A book without text becomes an audiobook of the audio its SMIL files use.
#include <algorithm>
#include <unordered_set>

#include "pubcore/dtbook.h"
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "pubcore/paths.h"
#include "pubcore/toc.h"
#include "pubcore/xml.h"

namespace pubcore {

using nlohmann::json;

namespace {

// Exact media types that pick the DTBook documents and the NCX out of the package manifest.
constexpr std::string_view kDtbookType = "application/x-dtbook+xml";
constexpr std::string_view kNcxType = "application/x-dtbncx+xml";

// One manifest item; manifest_records makes one only when id, href and media-type are all present.
struct Record {
    std::string id;
    std::string path;  // href joined to the package folder (still a URL reference)
    std::string media_type;
};

// Decodes one UTF-8 sequence at `i`; answers its code point and length, or
// a length of 0 for an invalid sequence.
std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    // The lead byte gives the length: 0xC0 and up gives 2, 0xE0 and up gives 3, 0xF0 and up gives
    // 4, and a continuation byte gives 0. A sequence that runs past the end also counts as
    // invalid.
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0, 0};
    // The lead byte keeps its low 7 - len bits, and each following byte adds 6 more bits. E2 80 AF
    // gives 0x2, then 0x80, then 0x202F.
    char32_t cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, len};
}

// Includes the no-break spaces U+00A0, U+202F and U+3000, so a title padded with them is trimmed
// too.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Trims white space in the Unicode sense from both ends.
std::string trim_unicode(std::string_view s) {
    // Skips leading spaces and stops at the first non-space or invalid sequence; an invalid
    // sequence counts as content.
    size_t start = 0;
    while (start < s.size()) {
        auto [cp, len] = code_point_at(s, start);
        if (len == 0 || !is_unicode_space(cp)) break;
        start += len;
    }
    // `end` stays just past the last non-space character, and an invalid byte steps by one and
    // counts as content. When only spaces follow `start`, end equals start and the result is
    // empty.
    size_t end = start;
    for (size_t i = start; i < s.size();) {
        auto [cp, len] = code_point_at(s, i);
        bool space = len != 0 && is_unicode_space(cp);
        i += len == 0 ? 1 : len;
        if (!space) end = i;
    }
    return std::string(s.substr(start, end - start));
}

// Folds ASCII letters only; every other byte, UTF-8 included, must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Compares the extension case-insensitively, so "part1.SMIL" matches.
bool ends_with_smil(std::string_view path) {
    return path.size() >= 5 && iequals_ascii(path.substr(path.size() - 5), ".smil");
}

// The first element whose local name is "title" in any case gives the title. Only text that comes
// before its first child element counts. A missing title, or one that starts with an element,
// gives "DAISY", and a title of spaces alone gives an empty string.
std::string package_title(xmlNode* root) {
    xmlNode* title = nullptr;
    for_each_element(root, [&](xmlNode* el) {
        if (!iequals_ascii(local_name(el), "title")) return true;
        title = el;
        return false;
    });
    if (!title) return "DAISY";
    auto text = leading_text(title);
    return text ? trim_unicode(*text) : "DAISY";
}

// Manifest items in document order, with an index by id; a later item with
// an id already seen takes the earlier one's place.
struct Records {
    std::vector<Record> items;
    std::unordered_map<std::string, size_t> by_id;

    const Record* find(const std::string& id) const {
        auto it = by_id.find(id);
        return it == by_id.end() ? nullptr : &items[it->second];
    }
};

// Takes every element named "item" anywhere in the package. A repeated id replaces the earlier
// record in place, so the items a, b, a' give [a', b].
Records manifest_records(xmlNode* root, std::string_view folder) {
    Records records;
    for_each_element(root, [&](xmlNode* el) {
        if (local_name(el) != "item") return true;
        auto id = attr(el, "id"), href = attr(el, "href"), type = attr(el, "media-type");
        if (!id || !href || !type) return true;
        Record r{*id, join_normalize(folder, *href), *type};
        if (auto it = records.by_id.find(*id); it != records.by_id.end())
            records.items[it->second] = std::move(r);
        else {
            records.by_id.emplace(*id, records.items.size());
            records.items.push_back(std::move(r));
        }
        return true;
    });
    return records;
}

// Keeps every itemref's idref in document order, repeats included; dtbook_documents and audio_book
// drop the repeats themselves.
std::vector<std::string> spine_idrefs(xmlNode* root) {
    std::vector<std::string> idrefs;
    for_each_element(root, [&](xmlNode* el) {
        if (local_name(el) == "itemref")
            if (auto idref = attr(el, "idref")) idrefs.push_back(*idref);
        return true;
    });
    return idrefs;
}

// The DTBook documents in the order the spine names them, then the rest in
// document order, so the reading order is the same on every run.
std::vector<const Record*> dtbook_documents(const Records& records, const std::vector<std::string>& idrefs) {
    // `taken` keeps a document that is both named by the spine and listed in the manifest from
    // appearing twice. `add` drops unknown ids and non-DTBook items.
    std::vector<const Record*> docs;
    std::unordered_set<const Record*> taken;
    auto add = [&](const Record* r) {
        if (r && r->media_type == kDtbookType && taken.insert(r).second) docs.push_back(r);
    };
    for (const auto& idref : idrefs) add(records.find(idref));
    for (const auto& r : records.items) add(&r);
    return docs;
}

// Uses the first NCX in the manifest. No NCX, or a failed read or parse, gives no table of
// contents rather than failing the book.
std::optional<json> daisy3_toc(const ZipArchive& archive, const Records& records,
                               const ConversionMap& conversions) {
    auto ncx = std::find_if(records.items.begin(), records.items.end(),
                            [](const Record& r) { return r.media_type == kNcxType; });
    if (ncx == records.items.end()) return std::nullopt;
    auto bytes = read_entry(archive, entry_name_of(ncx->path));
    if (!bytes) return std::nullopt;
    auto toc = parse_ncx(utf8_lossy(*bytes), dir_of(ncx->path));
    if (!toc) return std::nullopt;
    // A fresh cache for this book, so each SMIL file the NCX links into is read at most once while
    // the NCX is remapped.
    SmilCache cache;
    return remap_daisy3_toc(*toc, archive, cache, conversions);
}

// Each DTBook is converted once and kept in memory under its new name. The first document that
// cannot be read or converted fails the whole book.
Result<Book> text_book(const ZipArchive& archive, const std::string& path, const std::string& title,
                       const Records& records, const std::vector<const Record*>& documents) {
    Book book;
    book.source = Source::zip(path);
    ConversionMap conversions;
    json order = json::array();
    for (const Record* doc : documents) {
        auto bytes = read_entry(archive, entry_name_of(doc->path));
        if (!bytes) return std::move(bytes).take_error();
        auto xhtml = dtbook_to_xhtml(utf8_lossy(*bytes), title);
        if (!xhtml) return std::move(xhtml).take_error();
        std::string converted = converted_name(doc->path);
        // Keyed by the DTBook's entry name, the form remap_daisy3_toc looks links up by.
        conversions[entry_name_of(doc->path)] = converted;
        order.push_back({{"href", converted}, {"type", "application/xhtml+xml"}});
        // Keyed as read_resource looks a requested href up: percent-decoded.
        book.memory_resources[entry_name_of(converted)] = std::move(xhtml).value();
    }

    // Built only after every document is converted, because remapping needs the full conversion
    // map.
    auto toc = daisy3_toc(archive, records, conversions);
    const auto& memory = book.memory_resources;
    // Positions are measured on the converted documents in memory, which are what the reader is
    // served, not on the DTBook entries.
    auto positions = synth_positions(order, [&memory](const std::string& name) -> std::optional<uint64_t> {
        auto it = memory.find(name);
        if (it == memory.end()) return std::nullopt;
        return it->second.size();
    });
    if (!positions) return std::move(positions).take_error();
    book.positions = std::move(positions).value();
    book.manifest = manifest_json(title, "und", path, kEpubProfile, order, json::array(), toc);
    return book;
}

// Collects audio from the SMIL files the spine names, in spine order, each audio path once.
// Unknown idrefs and unreadable files are skipped.
Result<Book> audio_book(const ZipArchive& archive, const std::string& path, const std::string& title,
                        const Records& records, const std::vector<std::string>& idrefs) {
    UniquePaths audio;
    // A SMIL file named again adds nothing new, so each is read once.
    std::unordered_set<std::string> read;
    for (const auto& idref : idrefs) {
        const Record* smil = records.find(idref);
        if (!smil) continue;
        std::string entry = entry_name_of(smil->path);
        if (read.count(entry)) continue;
        auto bytes = read_entry(archive, entry);
        if (!bytes) continue;
        // A file is marked read only after a successful read, so a failed one is tried again if
        // the spine names it again.
        read.insert(entry);
        for (const auto& a : index_smil(utf8_lossy(*bytes), dir_of(smil->path)).audio) push_unique(audio, a);
    }
    // Fails only when no SMIL file named any audio.
    if (audio.list.empty()) return fail("DAISY 3: dtbook도 오디오도 없음");
    Book book;
    book.source = Source::zip(path);
    book.manifest = manifest_json(title, "und", path, kAudiobookProfile, audio_reading_order(audio.list),
                                  json::array(), std::nullopt);
    book.positions = empty_positions();
    return book;
}

}  // namespace

// Strips every trailing ".xml" and then adds ".converted.xhtml". "a.xml" and "a.xml.xml" both give
// "a.converted.xhtml", and "a.dtb" gives "a.dtb.converted.xhtml".
std::string converted_name(std::string_view dtbook_path) {
    std::string_view stem = dtbook_path;
    while (stem.size() >= 4 && stem.substr(stem.size() - 4) == ".xml") stem.remove_suffix(4);
    return std::string(stem) + ".converted.xhtml";
}

// Points hrefs at the converted documents, recursing into children. Non-array input, non-object
// entries, non-string hrefs and links that match no conversion are passed on unchanged.
json remap_daisy3_toc(const json& toc, const ZipArchive& archive, SmilCache& smil_cache,
                      const ConversionMap& conversions) {
    if (!toc.is_array()) return toc;
    json out = json::array();
    for (const auto& original : toc) {
        json entry = original;
        if (entry.is_object()) {
            auto href_it = entry.find("href");
            if (href_it != entry.end() && href_it->is_string()) {
                const std::string href = href_it->get<std::string>();
                size_t hash = href.find('#');
                std::string path_part = href.substr(0, hash);
                std::optional<std::string> fragment;
                if (hash != std::string::npos) fragment = href.substr(hash + 1);

                // A SMIL link is followed to the text its fragment points at, and that document is
                // mapped with the target's own fragment kept. "a.smil#p1" pointing at "b.xml#t1"
                // becomes "b.converted.xhtml#t1".
                if (!path_part.empty() && ends_with_smil(path_part)) {
                    std::string name = entry_name_of(path_part);
                    auto cached = smil_cache.find(name);
                    // A SMIL file that fails to read is not cached, so the entry keeps its SMIL
                    // href and a later entry naming the file tries it again.
                    if (cached == smil_cache.end()) {
                        if (auto bytes = read_entry(archive, name))
                            cached = smil_cache.emplace(name, index_smil(utf8_lossy(*bytes), dir_of(path_part))).first;
                    }
                    if (cached != smil_cache.end()) {
                        if (auto target = cached->second.text_target(fragment)) {
                            size_t t_hash = target->find('#');
                            auto conv = conversions.find(entry_name_of(target->substr(0, t_hash)));
                            if (conv != conversions.end())
                                entry["href"] = conv->second + (t_hash == std::string::npos ? "" : target->substr(t_hash));
                        }
                    }
                } else if (auto conv = conversions.find(entry_name_of(path_part)); conv != conversions.end()) {
                    // A direct link to a DTBook keeps its fragment: "b.xml#c2" becomes
                    // "b.converted.xhtml#c2".
                    entry["href"] = conv->second + (fragment ? "#" + *fragment : "");
                }
            }
            // Children are remapped with the same cache, so a SMIL file shared across levels is
            // read once.
            if (auto children = entry.find("children"); children != entry.end())
                *children = remap_daisy3_toc(*children, archive, smil_cache, conversions);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

Result<Book> daisy3(const ZipArchive& archive, const std::string& path, const std::string& opf_name) {
    auto bytes = read_entry(archive, opf_name);
    if (!bytes) return std::move(bytes).take_error();
    auto doc = parse_xml(utf8_lossy(*bytes));
    if (!doc) return fail("OPF 파싱 실패: " + doc.error());
    xmlNode* root = xml_root(*doc);
    // An empty package document fails with the same text as a book that has neither text nor
    // audio.
    if (!root) return fail("DAISY 3: dtbook도 오디오도 없음");

    const std::string title = package_title(root);
    const auto records = manifest_records(root, dir_of(opf_name));
    const auto idrefs = spine_idrefs(root);
    const auto documents = dtbook_documents(records, idrefs);
    // Any DTBook document makes this a text book; audio is looked for only when there is none.
    if (!documents.empty()) return text_book(archive, path, title, records, documents);
    return audio_book(archive, path, title, records, idrefs);
}

}  // namespace pubcore
