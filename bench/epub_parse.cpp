// Time to parse an EPUB package into a Book, beside python3-ebooklib reading
// the same files in the same run (its interpreter start-up and import time
// subtracted). Prints one line per file.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "pubcore/epub.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes low byte first, as every multi-byte ZIP field is stored; put32 writes the low 16 bits
// first.
void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v & 0xffff));
    put16(s, uint16_t(v >> 16));
}

// Produces raw deflate for ZIP method 8: window bits of -15 leave out the zlib header and trailer.
// The output buffer is sized by deflateBound, so one call with Z_FINISH compresses everything, and
// total_out gives the length to keep.
std::string raw_deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A plain ZIP writer: "mimetype" stored, everything else deflated.
class ZipWriter {
public:
    // The local header and packed data go to body_, and the matching central record goes to
    // central_. Because write places central_ right after body_, each record's offset is
    // body_.size() taken before its local header is added.
    void add(const std::string& name, const std::string& data) {
        // Only "mimetype" is stored, since the EPUB container requires that entry uncompressed.
        // The CRC is always computed over the uncompressed data.
        bool store = name == "mimetype";
        std::string packed = store ? data : raw_deflate(data);
        uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        uint32_t offset = static_cast<uint32_t>(body_.size());
        auto header = [&](std::string& s, bool central) {
            put32(s, central ? 0x02014b50 : 0x04034b50);
            // Only the central record carries the extra "version made by" field ahead of version
            // needed.
            if (central) put16(s, 20);
            put16(s, 20);
            // Flag bit 11 marks the names as UTF-8.
            put16(s, 0x0800);
            put16(s, store ? 0 : 8);
            put32(s, 0);  // time and date
            put32(s, crc);
            // Compressed size first, then uncompressed; for the stored entry the two are equal.
            put32(s, static_cast<uint32_t>(packed.size()));
            put32(s, static_cast<uint32_t>(data.size()));
            put16(s, static_cast<uint16_t>(name.size()));
            put16(s, 0);
            if (central) {
                // Comment length, disk number and internal attributes, then the external
                // attributes and the local header's offset.
                put16(s, 0);
                put16(s, 0);
                put16(s, 0);
                put32(s, 0);
                put32(s, offset);
            }
            s += name;
        };
        header(body_, false);
        body_ += packed;
        header(central_, true);
        ++count_;
    }
    // Builds the end record: two zero disk numbers in one put32, the entry count twice, and the
    // central directory's size and offset. The offset is body_.size() because central_ is written
    // straight after body_. Counts are 16-bit, and the large book's 2,007 entries fit.
    void write(const fs::path& path) {
        std::string end;
        put32(end, 0x06054b50);
        put32(end, 0);
        put16(end, static_cast<uint16_t>(count_));
        put16(end, static_cast<uint16_t>(count_));
        put32(end, static_cast<uint32_t>(central_.size()));
        put32(end, static_cast<uint32_t>(body_.size()));
        put16(end, 0);
        std::ofstream(path, std::ios::binary) << body_ << central_ << end;
    }

private:
    std::string body_, central_;
    size_t count_ = 0;
};

// Adds paragraphs of 60 words drawn from the list until the text reaches target, so it overshoots
// by less than one paragraph. With words of at most seven letters plus a space, a paragraph is at
// most 3 + 480 + 5 = 488 bytes.
std::string chapter_text(int n, size_t target, std::mt19937& rng) {
    static const char* words[] = {"whale", "sea", "ship", "captain", "harpoon", "ocean", "wind",
                                  "deck",  "sail", "crew", "storm",   "island",  "night", "morning"};
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
                    "Chapter " + std::to_string(n) + "</title></head><body><h1>Chapter " + std::to_string(n) + "</h1>\n";
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    while (s.size() < target) {
        s += "<p>";
        for (int w = 0; w < 60; ++w) {
            s += words[pick(rng)];
            s += ' ';
        }
        s += "</p>\n";
    }
    return s + "</body></html>\n";
}

// 2,000 chapters of about 25 KB each (about 50 MB of text), with a
// navigation document, an NCX, a style sheet and a cover image.
void make_large_epub(const fs::path& path) {
    const int chapters = 2000;
    // A fixed seed makes every generated book identical byte for byte, so runs compare alike.
    std::mt19937 rng(7);
    ZipWriter zip;
    zip.add("mimetype", "application/epub+zip");
    zip.add("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
    // The manifest items, spine entries, nav links and NCX points are built in step over the
    // chapters, so each chapter appears in all four with the same href.
    std::string items, spine, nav_items, ncx_points;
    for (int i = 1; i <= chapters; ++i) {
        std::string id = "ch" + std::to_string(i);
        std::string href = "text/" + id + ".xhtml";
        items += "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"" + id + "\"/>\n";
        nav_items += "<li><a href=\"" + href + "\">Chapter " + std::to_string(i) + "</a></li>\n";
        ncx_points += "<navPoint id=\"np" + std::to_string(i) + "\" playOrder=\"" + std::to_string(i) +
                      "\"><navLabel><text>Chapter " + std::to_string(i) + "</text></navLabel><content src=\"" + href +
                      "\"/></navPoint>\n";
        // Chapters are added before the package document, so the OPF sits after the 2,000 chapter
        // entries in the archive.
        zip.add("OEBPS/" + href, chapter_text(i, 25000, rng));
    }
    zip.add("OEBPS/content.opf",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
            "unique-identifier=\"uid\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Large "
            "Book</dc:title><dc:language>en</dc:language><dc:identifier id=\"uid\">urn:uuid:bench</dc:identifier>"
            "<dc:creator>Bench</dc:creator><meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta></metadata>"
            "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
            "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
            "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>"
            "<item id=\"cover\" href=\"cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>\n" +
                items + "</manifest><spine toc=\"ncx\">" + spine + "</spine></package>");
    zip.add("OEBPS/nav.xhtml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
            "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Contents</title></head><body><nav "
            "epub:type=\"toc\"><ol>" +
                nav_items + "</ol></nav></body></html>");
    zip.add("OEBPS/toc.ncx",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
            "version=\"2005-1\"><head><meta name=\"dtb:uid\" content=\"urn:uuid:bench\"/></head><docTitle><text>Large "
            "Book</text></docTitle><navMap>" +
                ncx_points + "</navMap></ncx>");
    zip.add("OEBPS/style.css", "body { margin: 1em; }\n");
    // The cover holds 20,000 repeated filler bytes, which deflate to very little.
    zip.add("OEBPS/cover.png", std::string(20000, '\x42'));
    zip.write(path);
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The fastest of several runs: the figure least disturbed by other work on
// the machine, taken the same way for both sides.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Each run reopens and parses the file from its path, and the fastest run is returned. A failed
// parse ends the program with status 1 after its time is recorded.
double time_ours(const std::string& path, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        auto book = pubcore::epub::parse(path);
        t.push_back(seconds_since(t0));
        if (!book) {
            std::fprintf(stderr, "parse failed for %s: %s\n", path.c_str(), book.error().c_str());
            std::exit(1);
        }
    }
    return fastest(t);
}

// Wall time of one python3 command; a negative value when it failed.
double time_python(const std::string& code) {
    // The code goes inside single quotes for the shell, so it must not contain a single quote;
    // main writes its path literal with double quotes. Output and errors are discarded, so only
    // the exit status and the time count.
    std::string cmd = "/usr/bin/python3 -c '" + code + "' >/dev/null 2>&1";
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = seconds_since(t0);
    return rc == 0 ? s : -1;
}

double fastest_python(const std::string& code, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        double s = time_python(code);
        // One failed run makes the whole measurement -1, so a missing ebooklib shows up on the
        // first run.
        if (s < 0) return -1;
        t.push_back(s);
    }
    return fastest(t);
}

}  // namespace

int main(int argc, char** argv) {
    // "--generate PATH" only writes the large book (for profiling by hand).
    if (argc == 3 && std::string(argv[1]) == "--generate") {
        make_large_epub(argv[2]);
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> files;  // label, path
    fs::path moby = fs::path(CORPUS_DIR) / "moby-dick.epub";
    if (fs::exists(moby)) files.emplace_back("moby-dick.epub", moby.string());

    // A per-process folder, so concurrent runs do not overwrite each other's generated book.
    fs::path tmp = fs::temp_directory_path() / ("bench-epub-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    fs::path large = tmp / "large-2000-chapters.epub";
    auto t0 = Clock::now();
    make_large_epub(large);
    std::printf("generated %s (%.1f MB on disk) in %.2f s\n", large.filename().c_str(),
                fs::file_size(large) / 1e6, seconds_since(t0));
    files.emplace_back("large-2000-chapters.epub (~50 MB text)", large.string());

    const std::string import_only = "import ebooklib.epub";
    // Start-up is the fastest of five runs that only import the module. It is subtracted from each
    // file's fastest reading run, so the printed figure covers the read alone.
    double startup = fastest_python(import_only, 5);
    if (startup < 0) std::printf("python3-ebooklib not available: figures for pubcore only\n");
    else std::printf("python3 + import ebooklib start-up: %.1f ms (subtracted); fastest of repeated runs\n", startup * 1e3);

    std::printf("%-42s %14s %18s %10s\n", "file", "pubcore (ms)", "ebooklib (ms)", "speed-up");
    for (const auto& [label, path] : files) {
        double ours = time_ours(path, 15);
        if (startup < 0) {
            std::printf("%-42s %14.2f %18s %10s\n", label.c_str(), ours * 1e3, "-", "-");
            continue;
        }
        double theirs = fastest_python(import_only + "; ebooklib.epub.read_epub(\"" + path + "\")", 5);
        if (theirs < 0) {
            std::printf("%-42s %14.2f %18s %10s\n", label.c_str(), ours * 1e3, "failed", "-");
            continue;
        }
        // The difference is clamped to a microsecond, so noise that makes a read look faster than
        // the bare import cannot give a zero or negative figure. For example, theirs 0.300 s and
        // startup 0.120 s give net 0.180 s, printed as 180.0 ms; with ours at 0.020 s, the
        // speed-up prints as 9.0x.
        double net = std::max(theirs - startup, 1e-6);
        std::printf("%-42s %14.2f %18.1f %9.1fx\n", label.c_str(), ours * 1e3, net * 1e3, net / ours);
    }
    // The error_code overload keeps a failed removal from throwing at the end.
    std::error_code ec;
    fs::remove_all(tmp, ec);
    return 0;
}
