// Requests per second of the "epub" handler as a plain function, beside the
// raw cost of reading the same bytes in the same run:
//  - the chapter of moby-dick.epub nearest 100 KB: handler vs read_resource (ZIP
//    inflate), both reopening the container each time;
//  - a 64 KB Range of a 64 MB plain file: handler vs pread of the same span.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/app/app_state.h"
#include "lib/serve/epub_server.h"
#include "lib/serve/serve_token.h"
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
        current.book = *book;
        req.uri = brindal::protocol_base() + href;
        double handler = per_second([&](int) { sink += brindal::handle_epub_request(req, current).body.size(); });
        double raw = per_second([&](int) { sink += pubcore::read_resource(*book, href)->size(); });
        std::printf("chapter %s: %zu bytes\n", href.c_str(), size);
        report("chapter (ZIP inflate)", handler, raw, size);
    } else {
        std::printf("moby-dick.epub not found; chapter figures skipped\n");
    }

    const fs::path big = fs::temp_directory_path() / "bench-epub-server-plain.pdf";
    constexpr uint64_t kFile = 64ull << 20, kSpan = 64 << 10;
    {
        std::string block(1 << 20, 'p');
        FILE* f = std::fopen(big.c_str(), "wb");
        for (uint64_t i = 0; i < kFile / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    brindal::CurrentBook plain;
    plain.book = pubcore::Book{pubcore::Source::file(big.string()), {}, {}, {}, {}};
    req.uri = brindal::protocol_base() + "document.pdf";
    auto offset = [&](int i) { return (static_cast<uint64_t>(i) * 7919 * kSpan) % (kFile - kSpan); };
    double handler = per_second([&](int i) {
        auto r = req;
        uint64_t start = offset(i);
        r.headers.emplace_back("Range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + kSpan - 1));
        sink += brindal::handle_epub_request(r, plain).body.size();
    });
    double raw = per_second([&](int i) {
        int fd = ::open(big.c_str(), O_RDONLY);
        std::string buf(kSpan, '\0');
        sink += ::pread(fd, buf.data(), kSpan, static_cast<off_t>(offset(i)));
        ::close(fd);
    });
    report("64 KB Range of a 64 MB file", handler, raw, kSpan);
    fs::remove(big);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
