// Helpers shared by the C++ tests: temporary folders, files, small ZIPs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / std::string(name); }

private:
    fs::path path_;
};

void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);

// The shared sample publications; empty when the folder is absent.
fs::path corpus_dir();
// Path of one sample, or empty (and the caller skips) when it is missing.
fs::path corpus_file(std::string_view name);
#define SKIP_WITHOUT_CORPUS_FILE(var, name)                                       \
    auto var = ::testsupport::corpus_file(name);                                 \
    if (var.empty()) GTEST_SKIP() << "sample " << name << " not found under ../shared/corpus"

// A tiny ZIP writer for fixtures: Stored (0) and Deflate (8) entries (any
// other method number keeps the bytes as given). support/zip_writer.h has
// the full writer behind it for archives that need more.
struct ZipFixtureEntry {
    std::string name;
    std::string data;
    uint16_t method = 8;  // 0 stored, 8 deflate
};
std::string make_zip(const std::vector<ZipFixtureEntry>& entries);
void write_zip(const fs::path& path, const std::vector<ZipFixtureEntry>& entries);

// Runs a shell command; answers its exit status.
int run_command(const std::string& command);

std::string sha256_hex(std::string_view bytes);

// `n` bytes that do not compress (the same for the same seed), so a
// deflated entry is as large as its data, as an audio track is.
std::string noise(size_t n, uint32_t seed);

// Bytes this process has passed through read(2), pread(2) and the like, so a
// test can tell how much of a file a call read.
uint64_t bytes_read_so_far();

// A DOCTYPE of `root` that chains ten entities, each ten of the one before
// ("e9" expands to 10^10 characters): the "billion laughs" shape.
std::string entity_chain_doctype(std::string_view root = "html");

}  // namespace testsupport
