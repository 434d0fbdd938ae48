// Test helpers for the speech engine: a temporary application home with a
// stand-in voice installed as "supertonic-3", made by make_stand_in_voice.py.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace ttstest {

// Points HOME and the XDG folders at a fresh temporary folder for the life of
// the object (the variables are restored afterwards).
class TempHome {
public:
    TempHome();
    ~TempHome();
    std::filesystem::path voices() const;
    std::filesystem::path config() const;
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Writes the stand-in voice into folder; variants as the script knows them.
void make_stand_in_voice(const std::filesystem::path& folder, const std::string& variants = "");

struct Wav {
    uint32_t riff_size = 0, sample_rate = 0, byte_rate = 0, data_size = 0;
    uint16_t format = 0, channels = 0, block_align = 0, bits = 0;
    std::vector<int16_t> samples;
    bool valid = false;
};
Wav parse_wav(const std::string& bytes);

}  // namespace ttstest
