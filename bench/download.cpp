// Download throughput of open_epub_url (SHA-256 digest checked, written to
// the library folder, then opened) for a 200 MB publication served from
// 127.0.0.1, beside `curl -s -o /dev/null` fetching the same file in the
// same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/app/app_state.h"
#include "lib/net/remote_download.h"
#include "pubcore/digest.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes v low byte first, which is how ZIP stores its fields: put16(o, 20) appends 0x14 then
// 0x00, and put32 writes the low 16 bits before the high 16.
void put16(std::string& o, uint16_t v) { o.push_back(char(v & 255)), o.push_back(char(v >> 8)); }
void put32(std::string& o, uint32_t v) { put16(o, v & 0xffff), put16(o, v >> 16); }

// Writes a stored-only EPUB whose one big entry holds `big` pseudo-random bytes.
void write_epub(const fs::path& path, size_t big) {
    // The payload is filled eight bytes at a time from a shift-xor sequence. If big is not a
    // multiple of 8, the last few bytes stay zero; that does not arise for the 200,000,000 bytes
    // main asks for.
    std::string payload(big, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i + 8 <= big; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&payload[i], &x, 8);
    }
    // "mimetype" comes first and, like every entry here, is stored uncompressed, which is where
    // and how EPUB readers expect to find it.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
         R"(<rootfiles><rootfile full-path="c.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
        {"c.opf",
         R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="u">)"
         R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="u">b</dc:identifier>)"
         R"(<dc:title>Big</dc:title><dc:language>en</dc:language></metadata><manifest>)"
         R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)"
         R"(<item id="blob" href="blob.bin" media-type="application/octet-stream"/></manifest>)"
         R"(<spine><itemref idref="c"/></spine></package>)"},
        {"c.xhtml", R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x</p></body></html>)"},
        {"blob.bin", std::move(payload)},
    };
    std::ofstream out(path, std::ios::binary);
    std::string dir;
    // Byte position of the current entry's local header. Sizes and offsets are 32-bit ZIP fields,
    // so the whole file must stay under 4 GiB.
    uint32_t offset = 0;
    for (const auto& [name, data] : entries) {
        uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
        std::string h = "PK\3\4";
        // Version needed is 20, followed by zero flags, method 0 (stored) and zero time and date.
        // Both the compressed and uncompressed sizes are data.size() because nothing is
        // compressed.
        put16(h, 20), put16(h, 0), put16(h, 0), put16(h, 0), put16(h, 0);
        put32(h, crc), put32(h, data.size()), put32(h, data.size());
        put16(h, name.size()), put16(h, 0);
        h += name;
        out << h << data;
        // The central directory record for the same entry is built in memory. It is written only
        // after all entries, since it must follow them in the file.
        dir += "PK\1\2";
        put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
        put32(dir, crc), put32(dir, data.size()), put32(dir, data.size());
        put16(dir, name.size()), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
        // Zero external attributes, then the offset of this entry's local header, read before
        // offset is advanced below.
        put32(dir, 0), put32(dir, offset);
        dir += name;
        offset += h.size() + data.size();
    }
    // offset now equals the total bytes of headers and data, which is exactly where the central
    // directory starts. It therefore serves as the directory offset in this end record.
    std::string end = "PK\5\6";
    put16(end, 0), put16(end, 0), put16(end, entries.size()), put16(end, entries.size());
    put32(end, dir.size()), put32(end, offset), put16(end, 0);
    out << dir << end;
}

// A minimal HTTP/1.1 server: every request gets the whole file by sendfile.
struct FileServer {
    // The listening socket is bound to loopback with port 0, so the kernel picks a free port,
    // which getsockname then reads back into port.
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit FileServer(const fs::path& file) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 8);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The thread serves one connection at a time and reads until the blank line that ends the
        // headers, or until the stream ends. It ignores the request path: every URL gets the same
        // file, with a Content-Length taken from fstat.
        thread = std::thread([this, file] {
            while (!stop) {
                int c = accept(listener, nullptr, nullptr);
                if (c < 0) continue;
                std::string req;
                char buf[4096];
                while (req.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = read(c, buf, sizeof buf);
                    if (n <= 0) break;
                    req.append(buf, n);
                }
                // A connection accepted after stop was set is the destructor's wake-up call, so it
                // is closed without a response and the loop ends.
                if (stop) {
                    close(c);
                    break;
                }
                int fd = open(file.c_str(), O_RDONLY);
                struct stat st {};
                fstat(fd, &st);
                std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/epub+zip\r\nContent-Length: " +
                                   std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
                (void)!write(c, head.data(), head.size());
                off_t off = 0;
                // sendfile may send fewer bytes than asked and advances off itself, so the loop
                // repeats until the whole file is out or a call sends nothing.
                while (off < st.st_size)
                    if (sendfile(c, fd, &off, st.st_size - off) <= 0) break;
                close(fd);
                close(c);
            }
        });
    }
    // stop must be set before the wake-up connect. Otherwise the thread would answer that
    // connection with the whole file and block in accept again, and join would never return.
    ~FileServer() {
        stop = true;
        int c = socket(AF_INET, SOCK_STREAM, 0);  // wake the accept
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(c);
        thread.join();
        close(listener);
    }
};

std::string sha256_file_hex(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    pubcore::Sha256 digest;
    std::vector<char> buf(1 << 20);
    // The final short read fails the stream but leaves gcount above zero, so those bytes are still
    // hashed; the loop ends on the next read, which yields nothing.
    while (in.read(buf.data(), buf.size()) || in.gcount() > 0)
        digest.update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
    return digest.finish_hex();
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main() {
    // A per-process folder under the temp directory. XDG_DATA_HOME points into it, so anything the
    // program stores under its data folder lands in root/data.
    const fs::path root = fs::temp_directory_path() / ("brindal-bench-download-" + std::to_string(getpid()));
    fs::create_directories(root / "data");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path file = root / "big.epub";
    write_epub(file, 200u * 1000 * 1000);
    // The whole file size in decimal megabytes, a little above 200 because of the headers and
    // small entries; both timings are divided into it.
    const double mb = fs::file_size(file) / 1e6;
    // The digest is taken from the file on disk before serving, so open_epub_url checks what it
    // downloads against these same bytes.
    const std::string sha = sha256_file_hex(file);
    FileServer server(file);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/pub/big.epub";

    // Each round times curl first and then open_epub_url, both against the same server; curl's
    // exit status only adds a note to the printed line.
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        std::string cmd = "curl -s -o /dev/null '" + url + "'";
        int rc = std::system(cmd.c_str());
        double curl_s = seconds_since(t0);

        brindal::CurrentBook current;
        auto t1 = Clock::now();
        auto r = brindal::open_epub_url(url, sha, current, {});  // stored copy removed below, so always a download
        double ours_s = seconds_since(t1);
        if (!r) {
            std::fprintf(stderr, "open_epub_url failed: %s\n", r.error().c_str());
            return 1;
        }
        // Only the entries under data are removed, which leaves the folder itself and big.epub in
        // place for the next round.
        for (auto& e : fs::directory_iterator(root / "data")) fs::remove_all(e.path());
        std::printf("%.0f MB: open_epub_url (download + SHA-256 + open) %.2f s = %.0f MB/s | curl -o /dev/null %.2f s = %.0f MB/s%s\n",
                    mb, ours_s, mb / ours_s, curl_s, mb / curl_s, rc == 0 ? "" : " (curl failed)");
    }
    fs::remove_all(root);
    return 0;
}
