// Milliseconds per library listing over a generated library of 1,000
// publications: once with every ".meta.json" sidecar present (the usual
// case), once with every sidecar missing (each publication parsed and its
// sidecars written during the listing).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "lib/library/library_list.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t crc(const std::string& s) { return crc32(0, reinterpret_cast<const Bytef*>(s.data()), s.size()); }

void put16(std::string& o, uint16_t v) { o.push_back(char(v & 255)), o.push_back(char(v >> 8)); }
void put32(std::string& o, uint32_t v) { put16(o, v & 0xffff), put16(o, v >> 16); }

// A stored-only ZIP, enough for a small EPUB.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Every entry is stored. offset is taken before the local header is appended, so the central
    // record points at that header.
    std::string out, dir;
    for (const auto& [name, data] : entries) {
        uint32_t offset = out.size();
        out += "PK\3\4";
        put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc(data)), put32(out, data.size()), put32(out, data.size());
        put16(out, name.size()), put16(out, 0);
        out += name + data;
        dir += "PK\1\2";
        put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
        put32(dir, crc(data)), put32(dir, data.size()), put32(dir, data.size());
        put16(dir, name.size()), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
        put32(dir, 0), put32(dir, offset);
        dir += name;
    }
    // The central directory begins where the last entry ends; the end record gives its size and
    // this offset.
    uint32_t dir_offset = out.size();
    out += dir + "PK\5\6";
    put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
    put32(out, dir.size()), put32(out, dir_offset), put16(out, 0);
    return out;
}

// The books differ only in an identifier and title built from i, so all thousand have distinct
// identifiers. The chapter is 20,000 'x' characters, and the cover starts with the 8-byte PNG
// signature followed by filler.
std::string epub(int i) {
    std::string id = "urn:bench:" + std::to_string(i);
    std::string opf = R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="u">)"
                      R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="u">)" + id +
                      "</dc:identifier><dc:title>Book " + std::to_string(i) +
                      "</dc:title><dc:creator>Author</dc:creator><dc:language>en</dc:language></metadata>"
                      R"(<manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)"
                      R"(<item id="n" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
                      R"(<item id="i" href="cover.png" media-type="image/png" properties="cover-image"/></manifest>)"
                      R"(<spine><itemref idref="c"/></spine></package>)";
    return stored_zip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
         R"(<rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
        {"content.opf", opf},
        {"c.xhtml", R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><p>)" + std::string(20000, 'x') + "</p></body></html>"},
        {"nav.xhtml", R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>)"
                      R"(<nav epub:type="toc"><ol><li><a href="c.xhtml">c</a></li></ol></nav></body></html>)"},
        {"cover.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, 'c')},
    });
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "bench-library-list";
    // The folder has a fixed name, so it is emptied first; otherwise sidecars left from an earlier
    // run would make the first listing warm.
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr int kBooks = 1000;
    for (int i = 0; i < kBooks; ++i) {
        std::ofstream(dir / ("book-" + std::to_string(i) + ".epub"), std::ios::binary) << epub(i);
    }
    // Removes every file in the folder whose name does not end in ".epub", which takes away
    // whatever a listing wrote beside the books.
    auto drop_sidecars = [&] {
        for (auto& e : fs::directory_iterator(dir))
            if (!e.path().string().ends_with(".epub")) fs::remove(e.path());
    };

    // Every sidecar missing: each listing parses every publication.
    double cold_best = 1e18;
    // Each cold run drops the sidecars first. The last run leaves the ones it wrote, and the warm
    // runs below rely on them, so this loop must come first.
    for (int run = 0; run < 3; ++run) {
        drop_sidecars();
        auto t0 = Clock::now();
        auto entries = brindal::list_entries(dir.string(), std::nullopt);
        cold_best = std::min(cold_best, ms_since(t0));
        // A wrong count is printed, but the run's time still counts toward the best.
        if (entries.size() != kBooks) std::printf("unexpected count %zu\n", entries.size());
    }
    // Every sidecar present.
    double warm_best = 1e18;
    // No sidecars are removed here, so every run finds the ones left by the previous listing.
    for (int run = 0; run < 10; ++run) {
        auto t0 = Clock::now();
        auto entries = brindal::list_entries(dir.string(), std::nullopt);
        warm_best = std::min(warm_best, ms_since(t0));
        if (entries.size() != kBooks) std::printf("unexpected count %zu\n", entries.size());
    }
    // The per-book figures divide the best listing time by kBooks. A warm best of 50 ms prints
    // 50.0 ms and 50.0 us each, and a cold best of 4,000 ms prints 4.00 ms each.
    std::printf("library of %d publications: %.1f ms per listing with sidecars (%.1f us each); "
                "%.1f ms with every sidecar missing (%.2f ms each)\n",
                kBooks, warm_best, warm_best * 1000 / kBooks, cold_best, cold_best / kBooks);
    fs::remove_all(dir);
    return 0;
}
