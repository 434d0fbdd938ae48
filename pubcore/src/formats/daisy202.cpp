// DAISY 2.02 talking books: the headings of "ncc.html" link into SMIL files,
// and the SMIL files name the text documents and audio files. A book with
// text reads as its text documents; one without reads as its audio.
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "pubcore/paths.h"
#include "pubcore/xml.h"

namespace pubcore {

using nlohmann::json;

namespace {

bool is_heading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

struct Collected {
    UniquePaths text_documents;
    UniquePaths audio_files;
    json toc = json::array();
};

// One heading's contribution: its SMIL targets, or nothing when its link
// or its SMIL file is missing. A SMIL file is read and indexed once per
// book; a failed read is tried again by the next heading that names it.
void visit_heading(xmlNode* heading, const ZipArchive& archive, std::string_view ncc_folder,
                   std::unordered_map<std::string, SmilIndex>& smil_files, Collected& out) {
    xmlNode* a = first_descendant(heading, "a");
    if (!a) return;
    std::string title = node_text(a);
    auto href = attr(a, "href");
    if (!href) return;

    size_t hash = href->find('#');
    std::string smil_path = join_normalize(ncc_folder, std::string_view(*href).substr(0, hash));
    std::optional<std::string> fragment;
    if (hash != std::string::npos) fragment = href->substr(hash + 1);

    std::string entry = entry_name_of(smil_path);
    auto known = smil_files.find(entry);
    if (known == smil_files.end()) {
        auto bytes = read_entry(archive, entry);
        if (!bytes) return;
        known = smil_files.emplace(entry, index_smil(utf8_lossy(*bytes), dir_of(smil_path))).first;
        // Audio comes from the whole file, so only its first visit adds any.
        for (const auto& audio : known->second.audio) push_unique(out.audio_files, audio);
    }

    if (auto target = known->second.text_target(fragment)) {
        push_unique(out.text_documents, target->substr(0, target->find('#')));
        out.toc.push_back({{"href", *target}, {"title", std::move(title)}});
    }
}

}  // namespace

Result<Book> daisy202(const ZipArchive& archive, const std::string& path, const std::string& ncc_name) {
    auto bytes = read_entry(archive, ncc_name);
    if (!bytes) return std::move(bytes).take_error();
    auto doc = parse_xml(utf8_lossy(*bytes));
    if (!doc) return fail("ncc.html 파싱 실패: " + doc.error());
    xmlNode* root = xml_root(*doc);

    std::string title = "DAISY";
    std::vector<xmlNode*> headings;
    bool titled = false;
    if (root)
        for_each_element(root, [&](xmlNode* el) {
            std::string_view name = local_name(el);
            if (!titled && name == "title") {
                title = node_text(el);
                titled = true;
            }
            if (is_heading(name)) headings.push_back(el);
            return true;
        });

    const std::string ncc_folder = dir_of(ncc_name);
    std::unordered_map<std::string, SmilIndex> smil_files;
    Collected found;
    for (xmlNode* h : headings) visit_heading(h, archive, ncc_folder, smil_files, found);

    Book book;
    book.source = Source::zip(path);
    if (!found.text_documents.list.empty()) {
        json order = json::array();
        for (const auto& doc_path : found.text_documents.list)
            order.push_back({{"href", doc_path}, {"type", "application/xhtml+xml"}});
        auto positions = synth_positions(order, zip_entry_sizes(archive));
        if (!positions) return std::move(positions).take_error();
        book.positions = std::move(positions).value();
        std::optional<json> toc;
        if (!found.toc.empty()) toc = std::move(found.toc);
        book.manifest = manifest_json(title, "und", path, kEpubProfile, order, json::array(), toc);
        return book;
    }
    if (!found.audio_files.list.empty()) {
        book.manifest = manifest_json(title, "und", path, kAudiobookProfile,
                                      audio_reading_order(found.audio_files.list), json::array(), std::nullopt);
        book.positions = empty_positions();
        return book;
    }
    return fail("DAISY 2.02: smil에서 텍스트/오디오 못 찾음");
}

}  // namespace pubcore
