// The one publication model every format reader produces, and the reads that
// the back end makes of it.
//
// A Book holds no open file: every resource read opens its container again,
// reads it and closes it, so the file may be read at any time while the book
// is current.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pubcore/result.h"

namespace pubcore {

// Where a publication's bytes come from.
struct Source {
    enum class Kind { Zip, File };
    Kind kind = Kind::Zip;
    std::string path;

    static Source zip(std::string p) { return {Kind::Zip, std::move(p)}; }
    static Source file(std::string p) { return {Kind::File, std::move(p)}; }
    bool operator==(const Source&) const = default;
};

struct Book {
    Source source;
    nlohmann::json manifest;   // Readium Web Publication Manifest, keys sorted
    nlohmann::json positions;  // {"positions": [...], "total": n}
    // Documents made while parsing (converted DAISY 3 text); looked up first.
    std::unordered_map<std::string, Bytes> memory_resources;
    // Container path -> algorithm identifier, from META-INF/encryption.xml.
    std::unordered_map<std::string, std::string> coded_entries;
};

// Reads one resource of the book by href (cut at "?"/"#", percent-decoded).
Result<Bytes> read_resource(const Book& book, std::string_view href);

// Recognises the file's format from its content and parses it.
Result<Book> open_any(const std::string& path);

}  // namespace pubcore
