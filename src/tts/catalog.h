// The built-in voice catalogue. The file list, sizes and download paths are
// compiled in; the download host and each file's expected SHA-256 come from
// CatalogSettings (catalog_settings.h), because they are deployment values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pubcore/result.h"

namespace brindal::tts {

struct VoiceFile {
    std::string name;  // file name inside the voice folder
    std::string path;  // path of the download address on the model host
    uint64_t size;     // bytes; progress totals and the download size cap
};

struct CatalogEntry {
    std::string id;
    std::string name;
    std::vector<std::string> languages;
    std::string folder;      // folder name inside the voices folder
    std::string style_file;  // one of the files: the voice style
    std::vector<VoiceFile> files;
    std::string license;
};

const std::vector<CatalogEntry>& catalog();

// Exact, case-sensitive match; "unknown voice id: {}" otherwise.
pubcore::Result<const CatalogEntry*> find_voice(const std::string& id);

uint64_t total_size(const CatalogEntry& entry);

}  // namespace brindal::tts
