// The ZIP reader's test helpers: the shared fixture writer (any method
// number, data descriptors, ZIP64 records, comments and prefixed data) under
// its short names, compression through the command-line tools, and the
// sample contents the tests read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/zip_writer.h"

namespace ziptest {

using testsupport::zip::put16;
using testsupport::zip::put32;
using testsupport::zip::put64;
using testsupport::zip::patch32;
using testsupport::zip::patch16;
using testsupport::zip::crc_of;
using testsupport::zip::raw_deflate;
using testsupport::zip::Entry;
using testsupport::zip::stored;
using testsupport::zip::deflated;
using testsupport::zip::Layout;
using testsupport::zip::with_prefix;
using testsupport::zip::with_comment;
using testsupport::zip::with_trailer;
using testsupport::zip::with_zip64_end;
using testsupport::zip::Built;
using testsupport::zip::build;

// Runs `command` with the input in a file and answers what it printed.
inline std::string filter_through(const std::string& command, const std::string& input) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "in", input);
    std::string cmd = command + " < '" + (dir / "in").string() + "' > '" + (dir / "out").string() + "'";
    if (testsupport::run_command(cmd) != 0) return {};
    return testsupport::read_file(dir / "out");
}

// Deterministic bytes that do not compress.
using testsupport::noise;

// Over 64 KiB, with a 40 KiB block that comes back about 50 KiB later: only a
// window larger than Deflate's 32 KiB can reach the repeat, so a Deflate64
// encoder uses the long distance codes and the long-length code.
inline std::string long_distance_sample() {
    std::string block = noise(40 * 1024, 7);
    std::string text;
    for (int i = 0; text.size() < 10 * 1024; ++i) text += "line " + std::to_string(i) + " of the filler text\n";
    std::string s = block + text + block + std::string(70000, 'z') + text + block;
    return s;
}

inline std::string prose_sample() {
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += "Call me Ishmael. Some years ago, never mind how long precisely " + std::to_string(i * 7919 % 1000) + ".\n";
    return s;
}

}  // namespace ziptest
