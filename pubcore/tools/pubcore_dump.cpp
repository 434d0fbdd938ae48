// pubcore-dump FILE [--read HREF]... [--check]
//
// Opens a publication the way the reader does and prints one JSON object:
// whether it opened, where its bytes come from, its manifest, positions and
// coded entries, the outcome of every --read, and with --check the outcome
// of reading every href the manifest names. Exit status 0 when everything
// succeeded, 1 otherwise (also for a usage error).
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pubcore/book.h"
#include "pubcore/digest.h"
#include "pubcore/mime.h"
#include "pubcore/paths.h"

namespace {

using Json = nlohmann::ordered_json;

// Reports one --read. The container path and MIME type come from the href even on failure; bytes
// and sha256 are null when the read fails, and error is null when it succeeds.
Json read_report(const pubcore::Book& book, const std::string& href) {
    std::string path = pubcore::zip_entry_path(href);
    auto bytes = pubcore::read_resource(book, href);
    Json r;
    r["href"] = href;
    r["containerPath"] = path;
    r["mime"] = std::string(pubcore::mime_for(path));
    r["ok"] = bytes.ok();
    r["bytes"] = bytes.ok() ? Json(bytes->size()) : Json(nullptr);
    r["sha256"] = bytes.ok() ? Json(pubcore::sha256_hex(*bytes)) : Json(nullptr);
    r["error"] = bytes.ok() ? Json(nullptr) : Json(bytes.error());
    return r;
}

// An absolute address ("https://...") names nothing inside the container.
bool is_remote(const std::string& href) {
    size_t colon = href.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    size_t slash = href.find('/');
    return slash == std::string::npos || colon < slash;
}

void collect_links(const nlohmann::json& links, std::vector<std::string>& out, bool recurse, int depth = 0) {
    // Descent stops past depth 64, which bounds recursion on deeply nested children.
    if (!links.is_array() || depth > 64) return;
    for (const auto& link : links) {
        if (!link.is_object()) continue;
        if (auto h = link.find("href"); h != link.end() && h->is_string()) {
            std::string href = h->get<std::string>();
            // The fragment is cut, so "ch1.xhtml#p3" becomes "ch1.xhtml". A bare "#top" becomes
            // empty and is skipped.
            href = href.substr(0, href.find('#'));
            if (!href.empty() && !is_remote(href)) out.push_back(href);
        }
        if (recurse)
            if (auto c = link.find("children"); c != link.end()) collect_links(*c, out, true, depth + 1);
    }
}

Json check_all(const pubcore::Book& book, bool& all_ok) {
    std::vector<std::string> hrefs;
    const auto& m = book.manifest;
    if (m.is_object()) {
        if (m.contains("readingOrder")) collect_links(m["readingOrder"], hrefs, false);
        if (m.contains("resources")) collect_links(m["resources"], hrefs, false);
        // Only toc entries are followed into their children.
        if (m.contains("toc")) collect_links(m["toc"], hrefs, true);
    }
    std::set<std::string> seen;
    Json failures = Json::array();
    size_t read = 0;
    for (const auto& href : hrefs) {
        // Each distinct href is read once, so read counts distinct hrefs, not links.
        if (!seen.insert(href).second) continue;
        ++read;
        auto bytes = pubcore::read_resource(book, href);
        if (!bytes) failures.push_back({{"href", href}, {"error", bytes.error()}});
    }
    // all_ok is only ever cleared here, so a failure recorded earlier by a --read is kept.
    if (!failures.empty()) all_ok = false;
    return {{"read", read}, {"failures", failures}};
}

int usage() {
    std::cerr << "usage: pubcore-dump FILE [--read HREF]... [--check]\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    std::vector<std::string> reads;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--read") {
            // A --read given as the last argument has no href to take, so it is a usage error.
            if (i + 1 >= argc) return usage();
            reads.emplace_back(argv[++i]);
        } else if (arg == "--check") {
            check = true;
        } else if (file.empty() && (arg.empty() || arg[0] != '-' || arg == "-")) {
            file = arg;
        } else {
            return usage();
        }
    }
    if (file.empty()) return usage();

    bool all_ok = true;
    Json out;
    auto book = pubcore::open_any(file);
    if (book) {
        out["open"] = {{"ok", true}};
        out["source"] = {{"kind", book->source.kind == pubcore::Source::Kind::Zip ? "zip" : "file"},
                         {"path", book->source.path}};
        out["manifest"] = book->manifest;
        out["positions"] = book->positions;
        Json coded = Json::object();
        std::set<std::string> keys;
        // Paths go through a std::set first so the object lists them in sorted order; ordered_json
        // keeps insertion order.
        for (const auto& [path, algorithm] : book->coded_entries) keys.insert(path);
        for (const auto& path : keys) coded[path] = book->coded_entries.at(path);
        out["codedEntries"] = coded;
    } else {
        all_ok = false;
        out["open"] = {{"ok", false}, {"error", book.error()}};
        out["source"] = nullptr;
        out["manifest"] = nullptr;
        out["positions"] = nullptr;
        out["codedEntries"] = nullptr;
    }

    Json read_reports = Json::array();
    for (const auto& href : reads) {
        // With no book, each --read still gets a report of the same shape, marked as failed.
        if (!book) {
            read_reports.push_back({{"href", href}, {"containerPath", pubcore::zip_entry_path(href)},
                                    {"mime", std::string(pubcore::mime_for(pubcore::zip_entry_path(href)))},
                                    {"ok", false}, {"bytes", nullptr}, {"sha256", nullptr},
                                    {"error", "the publication did not open"}});
            continue;
        }
        Json r = read_report(*book, href);
        // Any failed read makes the exit status 1.
        if (!r["ok"].get<bool>()) all_ok = false;
        read_reports.push_back(std::move(r));
    }
    out["reads"] = read_reports;
    // check is null when the publication did not open.
    if (check) out["check"] = book ? check_all(*book, all_ok) : Json(nullptr);

    // Invalid UTF-8 in any string is replaced, so dump does not throw.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return all_ok ? 0 : 1;
}
