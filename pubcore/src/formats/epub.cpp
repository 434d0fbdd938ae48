// EPUB container -> Book: container file, encryption file, package document,
// then the table of contents, reading order, resources and positions.
#include "pubcore/epub.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "epub_package.h"
#include "pubcore/codec.h"
#include "pubcore/manifest.h"
#include "pubcore/paths.h"
#include "pubcore/toc.h"

namespace pubcore::epub {

using nlohmann::json;

namespace {

constexpr std::string_view kContainerPath = "META-INF/container.xml";
constexpr std::string_view kEncryptionPath = "META-INF/encryption.xml";
constexpr std::string_view kCodedPackageText = "패키지 문서가 보호된 형식으로 저장되어 있어 해독할 수 없습니다";

// The file must open before its directory is read, so that an unreadable
// path is told apart from a file that is not a ZIP archive. Non-blocking, so
// a FIFO cannot hang it (the ZIP reader then refuses anything not regular).
Status check_readable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        return fail("open '" + path + "': " + std::strerror(err) + " (os error " + std::to_string(err) + ")");
    }
    ::close(fd);
    return ok_status();
}

Result<std::string> package_path(const ZipArchive& archive) {
    auto bytes = read_entry(archive, kContainerPath);
    if (!bytes) return std::move(bytes).take_error();
    auto doc = parse_xml(utf8_lossy(*bytes));
    if (!doc) return std::move(doc).take_error();
    xmlNode* root = xml_root(*doc);
    xmlNode* rootfile = nullptr;
    if (root) rootfile = local_name(root) == "rootfile" ? root : first_descendant(root, "rootfile");
    std::optional<std::string> full_path = rootfile ? attr(rootfile, "full-path") : std::nullopt;
    if (!full_path) return fail("no rootfile in container.xml");
    return *full_path;
}

// Coded entries of the container; none when the file is missing, unreadable
// or not valid UTF-8.
CodedEntries coded_entries(const ZipArchive& archive) {
    auto bytes = read_entry(archive, kEncryptionPath);
    if (!bytes) return {};
    if (utf8_lossy(*bytes) != *bytes) return {};
    return protection_entries(*bytes);
}

std::optional<json> read_toc(const ZipArchive& archive, const Package& pkg) {
    if (pkg.nav_path) {
        if (auto bytes = read_struct(archive, zip_entry_path(*pkg.nav_path))) {
            if (auto toc = parse_nav_toc(utf8_lossy(*bytes), dir_of(*pkg.nav_path))) return toc;
        }
    }
    if (auto ncx = ncx_path(pkg)) {
        if (auto bytes = read_struct(archive, zip_entry_path(*ncx))) return parse_ncx(utf8_lossy(*bytes), dir_of(*ncx));
    }
    return std::nullopt;
}

// The book's layout: the package's, unless every item of the reading order
// is laid out another way by its own itemref (a book of pre-paginated pages
// in a reflowable package is read as the fixed-layout book it is, page by
// page). A book whose items differ keeps the package's layout.
std::optional<std::string> publication_layout(const std::optional<std::string>& package,
                                              const std::vector<std::optional<std::string>>& items) {
    if (items.empty()) return package;
    const std::string fallback = package.value_or("reflowable");
    const std::string first = items.front().value_or(fallback);
    for (const auto& item : items)
        if (item.value_or(fallback) != first) return package;
    return first == fallback ? package : std::optional<std::string>(first);
}

json link(const ItemRecord& r, const Package& pkg) {
    json l = {{"href", r.path}, {"type", r.media_type}};
    if (pkg.cover_path && r.path == *pkg.cover_path) l["rel"] = "cover";
    return l;
}

bool is_cover_rel(const json& rel) {
    if (rel.is_string()) return rel.get_ref<const std::string&>() == "cover";
    if (rel.is_array())
        for (const auto& r : rel)
            if (r.is_string() && r.get_ref<const std::string&>() == "cover") return true;
    return false;
}

std::string text_member(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<Bytes> read_struct(const ZipArchive& archive, std::string_view name) { return read_entry(archive, name); }

namespace {

// The leading text, trimmed, of the first meta whose property is `property`.
std::optional<std::string> rendition_meta(const XmlDoc& package, std::string_view property) {
    xmlNode* root = xml_root(package);
    if (!root) return std::nullopt;
    xmlNode* meta = nullptr;
    for_each_element(root, [&](xmlNode* n) {
        if (local_name(n) == "meta") {
            if (auto p = attr(n, "property"); p && *p == property) {
                meta = n;
                return false;
            }
        }
        return true;
    });
    if (!meta) return std::nullopt;
    auto text = leading_text(meta);
    if (!text) return std::nullopt;
    return trim_space(*text);
}

// A book that asks to be scrolled rather than paginated (a comic drawn as
// one long strip, say), by the first rendition:flow meta.
bool rendition_scrolled(const XmlDoc& package) {
    auto flow = rendition_meta(package, "rendition:flow");
    return flow && (*flow == "scrolled-doc" || *flow == "scrolled-continuous");
}

}  // namespace

std::optional<std::string> rendition_layout(const XmlDoc& package) {
    auto text = rendition_meta(package, "rendition:layout");
    if (!text) return std::nullopt;
    const std::string& value = *text;
    if (value == "reflowable") return std::string("reflowable");
    if (value == "pre-paginated") return std::string("fixed");
    return std::nullopt;
}

std::optional<std::string> rendition_spread(const XmlDoc& package) {
    auto value = rendition_meta(package, "rendition:spread");
    if (value == "portrait") return std::string("both");
    if (value == "none" || value == "landscape" || value == "both" || value == "auto") return value;
    return std::nullopt;
}

std::optional<std::string> spine_reading_progression(const XmlDoc& package) {
    xmlNode* root = xml_root(package);
    if (!root) return std::nullopt;
    xmlNode* spine = local_name(root) == "spine" ? root : first_descendant(root, "spine");
    if (!spine) return std::nullopt;
    auto dir = attr(spine, "page-progression-direction");
    if (dir && (*dir == "ltr" || *dir == "rtl")) return dir;
    return std::nullopt;
}

std::optional<CoverLink> cover_link(const json& manifest) {
    if (!manifest.is_object()) return std::nullopt;
    for (const char* key : {"resources", "links", "readingOrder"}) {
        auto arr = manifest.find(key);
        if (arr == manifest.end() || !arr->is_array()) continue;
        for (const auto& obj : *arr) {
            if (!obj.is_object()) continue;
            auto rel = obj.find("rel");
            if (rel != obj.end() && is_cover_rel(*rel)) return CoverLink{text_member(obj, "href"), text_member(obj, "type")};
        }
    }
    return std::nullopt;
}

Result<Book> parse(const std::string& path) {
    if (auto readable = check_readable(path); !readable) return std::move(readable).take_error();
    auto archive_or = ZipArchive::open(path);
    if (!archive_or) return fail("not a zip: " + archive_or.error());
    const ZipArchive& archive = *archive_or;

    auto opf_path = package_path(archive);
    if (!opf_path) return std::move(opf_path).take_error();
    const std::string folder = dir_of(*opf_path);

    CodedEntries coded = coded_entries(archive);
    if (coded.count(*opf_path)) return fail(std::string(kCodedPackageText));

    auto opf_bytes = read_struct(archive, *opf_path);
    if (!opf_bytes) return std::move(opf_bytes).take_error();
    auto doc = parse_xml(utf8_lossy(*opf_bytes));
    if (!doc) return std::move(doc).take_error();

    Package pkg = read_package(*doc, folder);
    std::optional<json> toc = read_toc(archive, pkg);

    json reading_order = json::array();
    std::unordered_set<std::string> in_order;
    std::vector<std::optional<std::string>> item_layouts;
    for (size_t k = 0; k < pkg.spine_idrefs.size(); ++k) {
        const ItemRecord* r = pkg.record(pkg.spine_idrefs[k]);
        if (!r) continue;
        json item = link(*r, pkg);
        if (pkg.spine_pages[k]) item["properties"] = {{"page", *pkg.spine_pages[k]}};
        reading_order.push_back(std::move(item));
        in_order.insert(r->path);
        item_layouts.push_back(pkg.spine_layouts[k]);
    }
    json resources = json::array();
    for (const auto& r : pkg.records)
        if (!in_order.count(r.path)) resources.push_back(link(r, pkg));

    auto positions = synth_positions(reading_order, [&](const std::string& entry) -> std::optional<uint64_t> {
        const ZipEntry* e = archive.find(entry);
        if (!e) return std::nullopt;
        return e->uncompressed_size;
    });
    if (!positions) return std::move(positions).take_error();

    json manifest = manifest_json(pkg.title, pkg.language, pkg.identifier, kEpubProfile, reading_order, resources, toc);
    json& metadata = manifest["metadata"];
    if (auto rp = spine_reading_progression(*doc)) metadata["readingProgression"] = *rp;
    auto layout = publication_layout(rendition_layout(*doc), item_layouts);
    if (layout) metadata["layout"] = *layout;
    if (auto spread = rendition_spread(*doc)) metadata["spread"] = *spread;
    // Pages of a fixed layout are pages whatever the flow says.
    if (layout != "fixed" && rendition_scrolled(*doc)) metadata["presentation"]["overflow"] = "scrolled";
    if (pkg.creator && !pkg.creator->empty()) metadata["author"] = *pkg.creator;

    Book book;
    book.source = Source::zip(path);
    book.manifest = std::move(manifest);
    book.positions = std::move(positions).value();
    book.coded_entries = std::move(coded);
    return book;
}

}  // namespace pubcore::epub
