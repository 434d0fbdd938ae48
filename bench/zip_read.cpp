// ZIP reading speed: every entry of a sample EPUB through read_resource (the
// container opened and its directory read again for each resource, as the
// epub scheme does), and the largest entry inflated on its own, beside
// `unzip -p` of the same entry timed in the same run. With 7z at hand, the
// same entry is also packed as Deflate64 to time our own decoder beside
// `7z e -so`.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pubcore/book.h"
#include "pubcore/zip.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double mb(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Seconds per run of a shell command, best of `runs`.
double best_command_time(const std::string& cmd, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        int st = std::system(cmd.c_str());
        double t = seconds_since(t0);
        if (st != 0) return -1;
        best = std::min(best, t);
    }
    return best;
}

template <class F>
double best_time(F f, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

// Best times of our reader and of an outside command for one entry.
void compare(const char* label, const pubcore::ZipArchive& archive, const pubcore::ZipEntry& e,
             const std::string& outside_cmd, const std::string& empty_cmd, const char* outside_name) {
    bool ok = true;
    double ours = best_time([&] { ok = ok && archive.read(e).ok(); }, 20);
    if (!ok) {
        std::printf("%s: read failed: %s\n", label, archive.read(e).error().c_str());
        return;
    }
    double theirs = best_command_time(outside_cmd, 5);
    double start = best_command_time(empty_cmd, 5);
    std::printf("%s '%s' (%.2f MB -> %.2f MB):\n", label, e.name.c_str(), mb(e.compressed_size),
                mb(e.uncompressed_size));
    std::printf("  ours              %8.1f MB/s  (%.2f ms)\n", mb(e.uncompressed_size) / ours, ours * 1e3);
    if (theirs > 0) {
        std::printf("  %-17s %8.1f MB/s  (%.2f ms, process included)\n", outside_name,
                    mb(e.uncompressed_size) / theirs, theirs * 1e3);
        if (start > 0 && theirs > start)
            std::printf("  %-17s %8.1f MB/s  (%.2f ms, minus %.2f ms start-up)\n", outside_name,
                        mb(e.uncompressed_size) / (theirs - start), (theirs - start) * 1e3, start * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : std::string(CORPUS_DIR) + "/moby-dick.epub";
    if (!fs::is_regular_file(path)) {
        std::printf("sample %s not found; nothing to measure\n", path.c_str());
        return 0;
    }
    auto archive = pubcore::ZipArchive::open(path);
    if (!archive) {
        std::printf("cannot open %s: %s\n", path.c_str(), archive.error().c_str());
        return 1;
    }

    // Every entry through read_resource, as the scheme server reads them.
    pubcore::Book book;
    book.source = pubcore::Source::zip(path);
    uint64_t total = 0;
    size_t count = 0;
    bool ok = true;
    double all = best_time(
        [&] {
            total = 0;
            count = 0;
            for (const auto& e : archive->entries()) {
                if (e.is_dir()) continue;
                // Names holding '%', '?' or '#' are not hrefs of themselves.
                bool plain = e.name.find_first_of("%?#") == std::string::npos;
                auto got = plain ? pubcore::read_resource(book, e.name) : pubcore::read_entry(*archive, e.name);
                if (!got) {
                    std::printf("read of '%s' failed: %s\n", e.name.c_str(), got.error().c_str());
                    ok = false;
                    return;
                }
                total += got->size();
                ++count;
            }
        },
        10);
    if (!ok) return 1;
    std::printf("%s: every entry via read_resource: %zu entries, %.2f MB in %.2f ms = %.1f MB/s, %.0f entries/s\n",
                fs::path(path).filename().c_str(), count, mb(total), all * 1e3, mb(total) / all, count / all);

    // What each read_resource pays before inflating: open and directory.
    const int opens = 200;
    double open_time = best_time(
        [&] {
            for (int i = 0; i < opens; ++i)
                if (!pubcore::ZipArchive::open(path)) ok = false;
        },
        3);
    std::printf("open + central directory (%zu entries): %.1f us per open\n", archive->entries().size(),
                open_time / opens * 1e6);

    const pubcore::ZipEntry* largest = nullptr;
    const pubcore::ZipEntry* smallest = nullptr;
    for (const auto& e : archive->entries()) {
        if (e.is_dir()) continue;
        if (!largest || e.uncompressed_size > largest->uncompressed_size) largest = &e;
        if (!smallest || e.uncompressed_size < smallest->uncompressed_size) smallest = &e;
    }
    if (!largest) return 0;
    compare("largest entry", *archive, *largest, "unzip -p " + quote(path) + " " + quote(largest->name) + " > /dev/null",
            "unzip -p " + quote(path) + " " + quote(smallest->name) + " > /dev/null", "unzip -p");

    // The same bytes as a Deflate64 entry, for our own decoder.
    if (std::system("command -v 7z > /dev/null") == 0) {
        fs::path dir = fs::temp_directory_path() / ("zip-read-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto bytes = archive->read(*largest);
        std::string base = fs::path(largest->name).filename().string();
        {
            FILE* f = std::fopen((dir / base).c_str(), "wb");
            if (f) {
                std::fwrite(bytes->data(), 1, bytes->size(), f);
                std::fclose(f);
            }
        }
        std::string zip = (dir / "d64.zip").string();
        std::string cmd = "cd " + quote(dir.string()) + " && 7z a -bso0 -bsp0 -tzip -mm=Deflate64 d64.zip " +
                          quote(base) + " > /dev/null";
        if (std::system(cmd.c_str()) == 0) {
            auto d64 = pubcore::ZipArchive::open(zip);
            if (d64 && !d64->entries().empty()) {
                compare("Deflate64", *d64, d64->entries()[0], "7z e -so " + quote(zip) + " > /dev/null",
                        "7z l " + quote(zip) + " > /dev/null", "7z e -so");
            }
        }
        fs::remove_all(dir);
    }
    return 0;
}
