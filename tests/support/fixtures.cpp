/*
 * Implements the helpers declared in support/fixtures.h that the C++ tests share. TempDir makes a
 * randomly named folder and removes it with everything inside when destroyed. write_file and
 * read_file move whole files as raw bytes, corpus lookups answer an empty path when a sample is
 * absent so the caller can skip, and make_zip builds fixture archives through the full writer in
 * support/zip_writer.h. The remaining functions start shell commands, make repeatable
 * incompressible bytes, read this process's byte counter from /proc, and build a nested entity
 * DOCTYPE.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pubcore/digest.h"
#include "support/zip_writer.h"

namespace testsupport {

// Tries up to 100 random names. create_directory answers false when the name already exists, so a
// clash just tries again, and the error_code form keeps failures from throwing until every try is
// used.
TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto candidate = fs::temp_directory_path() /
                         ("brindal-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // Errors are kept in `ec` so the destructor never throws, even when the folder is already
    // gone.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
    // Missing parent folders are made first; create_directories throws if it cannot make them.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path corpus_dir() {
    // CORPUS_DIR comes from the build. An empty path means "no corpus", which is how callers tell
    // they should skip.
    fs::path dir = CORPUS_DIR;
    std::error_code ec;
    return fs::is_directory(dir, ec) ? dir : fs::path();
}

fs::path corpus_file(std::string_view name) {
    auto dir = corpus_dir();
    if (dir.empty()) return {};
    auto p = dir / std::string(name);
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p : fs::path();
}

std::string make_zip(const std::vector<ZipFixtureEntry>& entries) {
    std::vector<zip::Entry> built;
    built.reserve(entries.size());
    for (const auto& e : entries) {
        // Method 8 is deflated here; any other number keeps the bytes as given.
        zip::Entry entry = e.method == 8 ? zip::deflated(e.name, e.data) : zip::stored(e.name, e.data);
        entry.method = e.method;
        built.push_back(std::move(entry));
    }
    return zip::build(built).bytes;
}

void write_zip(const fs::path& path, const std::vector<ZipFixtureEntry>& entries) {
    write_file(path, make_zip(entries));
}

int run_command(const std::string& command) {
    // -1 means the shell could not be started; a command ended by a signal is reported as 128.
    int status = std::system(command.c_str());
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string sha256_hex(std::string_view bytes) { return pubcore::sha256_hex(bytes); }

std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // A xorshift generator. The multiply-and-add keeps the state nonzero for seed 0 (it starts at
    // 1), and each byte is the top eight bits of the state.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // Reads "key value" pairs until it finds rchar, which counts every byte this process has read,
    // not only from disk.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    throw std::runtime_error("no rchar in /proc/self/io");
}

std::string entity_chain_doctype(std::string_view root) {
    std::string doc = "<!DOCTYPE " + std::string(root) + " [<!ENTITY a \"aaaaaaaaaa\">";
    std::string prev = "a";
    // "a" holds 10 characters, e1 holds ten references to a (100 characters), and so on, so e9
    // reaches 10^10. The text has no root element, only the DOCTYPE.
    for (int i = 1; i < 10; ++i) {
        std::string name = "e" + std::to_string(i);
        doc += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) doc += "&" + prev + ";";
        doc += "\">";
        prev = name;
    }
    return doc + "]>";
}

}  // namespace testsupport
