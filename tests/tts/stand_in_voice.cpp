#include "stand_in_voice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ttstest {

namespace fs = std::filesystem;

TempHome::TempHome() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const char* v = std::getenv(name);
        // "\x01" marks a variable that was unset, so the destructor can tell unset from set to
        // empty.
        saved_.emplace_back(name, v ? std::string(v) : std::string("\x01"));
    }
    auto r = dir_.path();
    setenv("HOME", r.c_str(), 1);
    setenv("XDG_DATA_HOME", (r / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (r / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (r / "state").c_str(), 1);
}

// Restores each saved variable; a marked one is unset again rather than set to the marker.
TempHome::~TempHome() {
    for (const auto& [name, value] : saved_) {
        if (value == "\x01")
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

fs::path TempHome::voices() const { return dir_.path() / "data" / "app.brindalvoke" / "voices"; }
fs::path TempHome::config() const { return dir_.path() / "config" / "app.brindalvoke"; }

void make_stand_in_voice(const fs::path& folder, const std::string& variants) {
    // SOURCE_DIR joins the literal at compile time. Paths are single-quoted, while variants goes
    // in unquoted so it can carry several arguments.
    std::string cmd = "/usr/bin/python3 '" SOURCE_DIR "/tests/tts/make_stand_in_voice.py' '" +
                      folder.string() + "' " + variants;
    ASSERT_EQ(testsupport::run_command(cmd), 0) << cmd;
}

namespace {
// Little-endian: bytes 01 00 00 00 give 1, because b[at + 3] ends up most significant.
uint32_t u32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
uint16_t u16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
}  // namespace

// Returns w before valid is set if the header is not RIFF/WAVE with a 16-byte fmt chunk and data
// at 36, or if the sizes disagree. For 100 data bytes the file must be 144 bytes long with
// riff_size 136, and it yields 50 samples.
Wav parse_wav(const std::string& b) {
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE") || b.compare(12, 4, "fmt ") ||
        b.compare(36, 4, "data") || u32(b, 16) != 16)
        return w;
    w.riff_size = u32(b, 4);
    w.format = u16(b, 20);
    w.channels = u16(b, 22);
    w.sample_rate = u32(b, 24);
    w.byte_rate = u32(b, 28);
    w.block_align = u16(b, 32);
    w.bits = u16(b, 34);
    w.data_size = u32(b, 40);
    if (b.size() != 44 + static_cast<size_t>(w.data_size) || w.riff_size != 36 + w.data_size) return w;
    for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<int16_t>(u16(b, i)));
    w.valid = true;
    return w;
}

}  // namespace ttstest
