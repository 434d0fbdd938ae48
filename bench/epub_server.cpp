// Requests per second of the "epub" handler as a plain function, beside the
// raw cost of reading the same bytes in the same run:
//  - the chapter of moby-dick.epub nearest 100 KB: handler vs read_resource (ZIP
//    inflate), both reopening the container each time;
//  - a 64 KB Range of a 100 MB plain file: handler vs pread of the same span;
//  - the same Range of a 100 MB stored ZIP entry (read by its span) and of a
//    16 MB deflated entry (sliced from the kept inflated entry), each beside
//    the plain file's figure.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/app/app_state.h"
#include "lib/serve/epub_server.h"
#include "lib/app/serve_token.h"
#include "support/zip_writer.h"
#include "pubcore/book.h"
#include "pubcore/paths.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double per_second(F f, double budget_s = 1.0) {
    int n = 0;
    auto t0 = Clock::now();
    double elapsed = 0;
    do {
        f(n++);
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < budget_s);
    return n / elapsed;
}

void report(const char* what, double handler, double raw, uint64_t bytes) {
    std::printf("%-34s handler %9.0f req/s (%7.1f MB/s) | raw %9.0f /s (%7.1f MB/s) | handler/raw %.2f\n", what,
                handler, handler * bytes / 1e6, raw, raw * bytes / 1e6, handler / raw);
}

}  // namespace

int main() {
    brindal::SchemeRequest req;
    req.headers = {{"Origin", "app://localhost"}};
    size_t sink = 0;  // printed below, so the work cannot be dropped

    const fs::path moby = fs::path(CORPUS_DIR) / "moby-dick.epub";
    if (fs::exists(moby)) {
        auto book = pubcore::open_any(moby.string());
        if (!book) {
            std::printf("moby-dick.epub: %s\n", book.error().c_str());
            return 1;
        }
        // The reading-order item nearest 100 KB.
        std::string href;
        size_t best = SIZE_MAX, size = 0;
        for (const auto& item : book->manifest["readingOrder"]) {
            auto h = item.value("href", std::string());
            auto bytes = pubcore::read_resource(*book, h);
            if (!bytes) continue;
            size_t d = bytes->size() > 100000 ? bytes->size() - 100000 : 100000 - bytes->size();
            if (d < best) best = d, href = h, size = bytes->size();
        }
        brindal::CurrentBook current;
        brindal::LastInflatedEntry kept;
        current.book = *book;
        req.uri = brindal::protocol_base() + href;
        double handler = per_second([&](int) { sink += brindal::handle_epub_request(req, current, kept).body.size(); });
        double raw = per_second([&](int) { sink += pubcore::read_resource(*book, href)->size(); });
        std::printf("chapter %s: %zu bytes\n", href.c_str(), size);
        report("chapter (ZIP inflate)", handler, raw, size);
    } else {
        std::printf("moby-dick.epub not found; chapter figures skipped\n");
    }

    // One 100 MB body, as a plain file and as a stored entry of a ZIP (an
    // LPF track), and 16 MB of it as a deflated entry (a DAISY book's audio).
    constexpr uint64_t kFile = 100ull << 20, kDeflated = 16ull << 20, kSpan = 64 << 10;
    std::string body(kFile, '\0');
    {
        uint32_t x = 12345;
        for (auto& c : body) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x >> 24);
        }
    }
    const fs::path big = fs::temp_directory_path() / ("bench-epub-server-" + std::to_string(::getpid()) + ".pdf");
    const fs::path zipped = fs::temp_directory_path() / ("bench-epub-server-" + std::to_string(::getpid()) + ".zip");
    auto write = [](const fs::path& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write(big, body);
    write(zipped, testsupport::zip::build({testsupport::zip::stored("track.mp3", body),
                                           testsupport::zip::deflated("deflated.mp3", body.substr(0, kDeflated))})
                      .bytes);
    body.clear();
    body.shrink_to_fit();

    brindal::CurrentBook plain, zip;
    plain.book = pubcore::Book{pubcore::Source::file(big.string()), {}, {}, {}, {}};
    zip.book = pubcore::Book{pubcore::Source::zip(zipped.string()), {}, {}, {}, {}};
    brindal::LastInflatedEntry kept;
    auto ranged = [&](brindal::CurrentBook& book, const char* href, uint64_t size) {
        return [&, current = &book, href, size](int i) {
            auto r = req;
            r.uri = brindal::protocol_base() + href;
            uint64_t start = (static_cast<uint64_t>(i) * 7919 * kSpan) % (size - kSpan);
            r.headers.emplace_back("Range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + kSpan - 1));
            auto answer = brindal::handle_epub_request(r, *current, kept);
            if (answer.status != 206) std::abort();
            sink += answer.body.size();
        };
    };
    double from_file = per_second(ranged(plain, "document.pdf", kFile));
    double raw = per_second([&](int i) {
        int fd = ::open(big.c_str(), O_RDONLY);
        std::string buf(kSpan, '\0');
        sink += ::pread(fd, buf.data(), kSpan, static_cast<off_t>((static_cast<uint64_t>(i) * 7919 * kSpan) % (kFile - kSpan)));
        ::close(fd);
    });
    double from_stored = per_second(ranged(zip, "track.mp3", kFile));
    ranged(zip, "deflated.mp3", kDeflated)(0);  // inflates and keeps it
    double from_kept = per_second(ranged(zip, "deflated.mp3", kDeflated));
    report("64 KB Range of a 100 MB file", from_file, raw, kSpan);
    std::printf("%-34s handler %9.0f req/s | plain file %9.0f req/s | file/stored %.2f (goal: at most 2)\n",
                "64 KB Range, 100 MB stored entry", from_stored, from_file, from_file / from_stored);
    std::printf("%-34s handler %9.0f req/s | plain file %9.0f req/s | file/kept %.2f\n",
                "64 KB Range, 16 MB deflated, kept", from_kept, from_file, from_file / from_kept);
    fs::remove(big);
    fs::remove(zipped);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
