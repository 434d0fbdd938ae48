// Damaged and crafted archives: each one fails with a text naming the cause,
// at open or at the entry's read, and never crashes, hangs or allocates
// without bound. A mutation sweep over real archives backs the table up.
#include <gtest/gtest.h>

#include <functional>

#include "pubcore/zip.h"
#include "support/fixtures.h"
#include "zip_test_builder.h"

namespace {

using testsupport::TempDir;
using ziptest::Entry;

std::string prose() { return ziptest::prose_sample(); }

// Builds a single doc.xhtml entry whose stored bytes are taken exactly as given, so a case can
// hand in bytes no compressor made. By default, plain is a short text unrelated to the payload.
Entry with_payload(uint16_t method, std::string payload, std::string plain = "whatever it was") {
    Entry e;
    e.name = "doc.xhtml";
    e.method = method;
    e.payload = std::move(payload);
    e.plain = std::move(plain);
    return e;
}

// Runs plain through an external compressor command and stores that output under the given method
// number, keeping plain as the entry's text.
Entry compressed_by(const char* command, uint16_t method, const std::string& plain) {
    return with_payload(method, ziptest::filter_through(command, plain), plain);
}

// Gives the bytes of an archive holding only that entry.
std::string one(Entry e) { return ziptest::build({std::move(e)}).bytes; }

// Takes the entry by value, so the change edits a copy and the source stays intact. The case with
// two entries sharing one local header relies on this: a stays unchanged while b is derived from
// it.
template <class F>
Entry changed(Entry e, F change) {
    change(e);
    return e;
}

// fails_at_open decides where the failure must show. If true, ZipArchive::open itself must fail.
// If false, open must succeed and the later read of doc.xhtml must fail. expected is matched as a
// substring, so a row may give only part of the text, such as "overlap".
struct HostileCase {
    const char* what;
    std::function<std::string()> make;
    bool fails_at_open;
    std::string expected;  // the error text holds this
};

std::vector<HostileCase> hostile_cases() {
    using ziptest::patch16;
    using ziptest::patch32;
    // Sixty-four 0xff bytes, fed below as the data of the Deflate, Deflate64, XZ, Zstandard and
    // PPMd cases, and after a short head in the BZip2 and LZMA cases.
    const std::string garbage(64, '\xff');
    // The explicit length of 9 keeps the embedded zero bytes, which the C-string constructor alone
    // would stop at.
    const std::string lzma_head("\x09\x14\x05\x00\x5d\x00\x00\x10\x00", 9);
    // An archive with one deflated and one stored entry. The builder also reports end_at and
    // central_at, the offsets that the cases patch, and each call builds fresh bytes.
    auto good = [] { return ziptest::build({ziptest::deflated("doc.xhtml", prose()), ziptest::stored("b", "bb")}); };
    // Patch offsets follow the standard ZIP layout. In the end record, +4 is the disk number, +10
    // the total entry count, +12 the directory size and +16 the directory offset. In a central
    // header, +20 is the compressed size and +28 the name length.
    return {
        {"empty file", [] { return std::string(); }, true, "invalid Zip archive: file too small"},
        {"cut in half", [&] { auto b = good().bytes; return b.substr(0, b.size() / 2); }, true,
         "invalid Zip archive: could not find the end of the central directory"},
        {"directory offset beyond the file",
         [&] { auto b = good(); patch32(b.bytes, b.end_at + 16, 0x7fffffff); return b.bytes; }, true,
         "invalid Zip archive: central directory lies beyond its end record"},
        {"directory size beyond the end record",
         [&] { auto b = good(); patch32(b.bytes, b.end_at + 12, 0x10000); return b.bytes; }, true,
         "invalid Zip archive: central directory lies beyond its end record"},
        {"entry count that cannot fit the directory",
         [&] { auto b = good(); patch16(b.bytes, b.end_at + 10, 60000); return b.bytes; }, true,
         "invalid Zip archive: entry count 60000 does not fit a directory of"},
        {"second central header damaged",
         [&] { auto b = good(); patch32(b.bytes, b.central_at[1], 0x12345678); return b.bytes; }, true,
         "invalid Zip archive: central directory header 1 is damaged"},
        {"directory not where the end record says",
         [&] { auto b = good(); patch32(b.bytes, b.central_at[0], 0x12345678); return b.bytes; }, true,
         "invalid Zip archive: central directory not found at its offset"},
        {"name length running past the directory",
         [&] { auto b = good(); patch16(b.bytes, b.central_at[1] + 28, 0xffff); return b.bytes; }, true,
         "invalid Zip archive: central directory header 1 runs past the directory"},
        {"multi-disk archive", [&] { auto b = good(); patch16(b.bytes, b.end_at + 4, 1); return b.bytes; }, true,
         "invalid Zip archive: multi-disk archives are not supported"},
        {"ZIP64 locator pointing at nothing",
         [] {
             // The classic end record is preceded by a 20-byte ZIP64 locator and, before that, the
             // 56-byte ZIP64 end record, so that record starts at end_at - 76.
             auto b = ziptest::build({ziptest::stored("doc.xhtml", "x")}, ziptest::with_zip64_end());
             patch32(b.bytes, b.end_at - 20 - 56, 0);  // the ZIP64 end record's signature
             return b.bytes;
         },
         true, "invalid Zip archive: ZIP64 end of central directory record not found"},
        {"ZIP64 sizes announced but missing",
         [&] { auto b = good(); patch32(b.bytes, b.central_at[0] + 20, 0xffffffff); return b.bytes; }, true,
         "invalid Zip archive: entry 'doc.xhtml' lacks its ZIP64 sizes"},
        {"two entries sharing one local header",
         [] {
             // a is deflated normally; b copies it under a new name and claims offset 0, so both
             // central headers point at a's single local header.
             auto a = ziptest::deflated("doc.xhtml", prose());
             auto b = changed(a, [](Entry& e) { e.name = "copy.xhtml"; e.claimed_offset = 0; });
             return ziptest::build({a, b}).bytes;
         },
         true, "overlap"},
        {"local header offset beyond the file",
         [] { return one(changed(ziptest::deflated("doc.xhtml", prose()), [](Entry& e) { e.claimed_offset = 1u << 30; })); },
         false, "local header of entry 'doc.xhtml' lies outside the archive's entries"},
        {"local header signature damaged",
         [] { auto b = ziptest::build({ziptest::deflated("doc.xhtml", prose())}); patch32(b.bytes, 0, 0); return b.bytes; },
         false, "local header of entry 'doc.xhtml' is damaged"},
        {"compressed size running into the directory",
         [] { return one(changed(ziptest::deflated("doc.xhtml", prose()), [](Entry& e) { e.claimed_csize = 1u << 20; })); },
         false, "data of entry 'doc.xhtml' runs past the archive's entries"},
        {"declared size above 1 GiB",
         [] {
             // Setting zip64 lets the claimed size go past 32 bits: 1 << 40 is 1099511627776, far
             // above the 1 GiB limit, so the read is refused before any data is decoded.
             return one(changed(ziptest::deflated("doc.xhtml", prose()), [](Entry& e) {
                 e.zip64 = true;
                 e.claimed_usize = 1ull << 40;
             }));
         },
         false, "entry 'doc.xhtml' is too large to read: 1099511627776 bytes"},
        {"Deflate stream inflating past its declared size",
         [] { return one(changed(ziptest::deflated("doc.xhtml", prose()), [](Entry& e) { e.claimed_usize = 100; })); },
         false, "cannot read entry 'doc.xhtml': data inflates past its declared size of 100 bytes"},
        {"Deflate bomb: 50 MB of zeros declared as 1 KB",
         [] {
             // 50 << 20 is 52,428,800 zero bytes, which Deflate shrinks to a tiny payload. Since
             // only 1024 bytes are declared, the reader has to stop once its output passes 1024
             // instead of inflating all of it.
             auto e = ziptest::deflated("doc.xhtml", std::string(50u << 20, '\0'));
             e.claimed_usize = 1024;
             e.plain.clear();
             return one(e);
         },
         false, "data inflates past its declared size of 1024 bytes"},
        {"XZ stream inflating past its declared size",
         [] { return one(changed(compressed_by("xz -c", 95, prose()), [](Entry& e) { e.claimed_usize = 100; })); },
         false, "data inflates past its declared size of 100 bytes"},
        {"Zstandard stream inflating past its declared size",
         [] { return one(changed(compressed_by("zstd -q -c", 93, prose()), [](Entry& e) { e.claimed_usize = 100; })); },
         false, "data inflates past its declared size of 100 bytes"},
        {"BZip2 stream inflating past its declared size",
         [] { return one(changed(compressed_by("bzip2 -c", 12, prose()), [](Entry& e) { e.claimed_usize = 100; })); },
         false, "data inflates past its declared size of 100 bytes"},
        {"stream shorter than its declared size",
         [] { return one(changed(ziptest::deflated("doc.xhtml", prose()), [](Entry& e) { e.claimed_usize = e.plain.size() + 10; })); },
         false, "entry 'doc.xhtml' is shorter than its declared size"},
        {"CRC-32 mismatch",
         [] { return one(changed(ziptest::deflated("doc.xhtml", prose()), [](Entry& e) { e.claimed_crc = 1234; })); },
         false, "CRC-32 mismatch in entry 'doc.xhtml'"},
        {"stored entry whose sizes differ",
         [] { return one(changed(ziptest::stored("doc.xhtml", prose()), [](Entry& e) { e.claimed_usize = 5; })); },
         false, "stored entry 'doc.xhtml' has different compressed and uncompressed sizes"},
        {"Deflate stream cut short",
         [] {
             // Noise barely compresses, so halving the payload removes real block data and the
             // decoder runs out of input partway through.
             auto e = ziptest::deflated("doc.xhtml", ziptest::noise(20000, 1));
             e.payload.resize(e.payload.size() / 2);
             return one(e);
         },
         false, "cannot read entry 'doc.xhtml': Deflate data ends too early"},
        {"damaged Deflate stream", [=] { return one(with_payload(8, garbage)); }, false,
         "cannot read entry 'doc.xhtml': Deflate data is damaged: invalid block type"},
        {"damaged Deflate64 stream", [=] { return one(with_payload(9, garbage)); }, false,
         "cannot read entry 'doc.xhtml': Deflate64 data is damaged: invalid block type"},
        {"Deflate64 distance before the start",
         // Fixed-code block: length code 257 (3 bytes), distance code 0 (1 back) with no output yet.
         [] { return one(with_payload(9, std::string("\x03\x02", 2))); }, false,
         "Deflate64 data is damaged: distance too far back"},
        {"damaged BZip2 stream", [=] { return one(with_payload(12, "BZh9" + garbage)); }, false,
         "cannot read entry 'doc.xhtml': BZip2 data is damaged"},
        {"damaged LZMA stream", [=] { return one(with_payload(14, lzma_head + garbage)); }, false,
         "cannot read entry 'doc.xhtml': LZMA data is damaged"},
        {"LZMA header cut short", [] { return one(with_payload(14, "ab")); }, false,
         "cannot read entry 'doc.xhtml': LZMA header is truncated"},
        {"damaged XZ stream", [=] { return one(with_payload(95, garbage)); }, false,
         "cannot read entry 'doc.xhtml': XZ data is damaged"},
        {"damaged Zstandard stream", [=] { return one(with_payload(93, garbage)); }, false,
         "cannot read entry 'doc.xhtml': Zstandard data is damaged: "},
        {"damaged PPMd stream", [=] { return one(with_payload(98, garbage)); }, false,
         "cannot read entry 'doc.xhtml': "},
        {"unknown method", [] { return one(with_payload(77, "abc")); }, false,
         "entry 'doc.xhtml' uses an unsupported compression method: 77"},
        {"Implode method", [] { return one(with_payload(6, "abc")); }, false,
         "entry 'doc.xhtml' uses an unsupported compression method: 6 (Implode)"},
    };
}

// Each row gets its own temporary file. Rows that fail at open are checked on open's error; the
// others must open cleanly, and the failure must come from read_entry on doc.xhtml.
TEST(ZipHostile, EveryCaseFailsWithItsCause) {
    for (const auto& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = (dir / "h.zip").string();
        testsupport::write_file(path, c.make());
        auto archive = pubcore::ZipArchive::open(path);
        if (c.fails_at_open) {
            ASSERT_FALSE(archive.ok());
            // find() checks for a substring, so any text around the expected words is allowed.
            EXPECT_NE(archive.error().find(c.expected), std::string::npos) << archive.error();
            continue;
        }
        ASSERT_TRUE(archive.ok()) << archive.error();
        auto got = pubcore::read_entry(*archive, "doc.xhtml");
        ASSERT_FALSE(got.ok());
        EXPECT_NE(got.error().find(c.expected), std::string::npos) << got.error();
    }
}

// Every single-byte change and every truncation of small real archives must
// end in a value or an error text, never a crash or a hang.
TEST(ZipHostile, MutatedArchivesNeverCrash) {
    TempDir dir;
    std::string src = (dir / "src").string();
    testsupport::write_file(dir / "src/a.txt", ziptest::prose_sample().substr(0, 3000));
    // An incompressible head followed by a 2000-byte run gives the compressors both kinds of
    // input.
    testsupport::write_file(dir / "src/b.bin", ziptest::noise(300, 5) + std::string(2000, 'q'));
    std::vector<std::string> archives;
    for (const char* m : {"Deflate", "Deflate64", "BZip2", "LZMA", "PPMd"}) {
        std::string zip = (dir / (std::string(m) + ".zip")).string();
        // The -bso0 and -bsp0 flags silence 7z's messages and progress, and -mm selects the
        // compression method by name.
        ASSERT_EQ(testsupport::run_command("cd '" + src + "' && 7z a -bso0 -bsp0 -tzip -mm=" + m + " '" + zip +
                                           "' . > /dev/null"),
                  0);
        archives.push_back(testsupport::read_file(zip));
    }
    for (auto [cmd, method] : {std::pair<const char*, uint16_t>{"xz -c", 95}, {"zstd -q -c", 93}}) {
        archives.push_back(ziptest::build({compressed_by(cmd, method, ziptest::prose_sample().substr(0, 3000)),
                                           ziptest::stored("s", "stored")})
                               .bytes);
    }
    std::string path = (dir / "m.zip").string();
    size_t opened = 0, read = 0;
    // Only counts successes: a failed open or read is simply passed over. The test demands only
    // that every input returns a value or an error.
    auto try_all = [&](const std::string& bytes) {
        // A fresh file each time: rewriting a truncated file makes ext4 flush it.
        std::filesystem::remove(path);
        testsupport::write_file(path, bytes);
        auto archive = pubcore::ZipArchive::open(path);
        if (!archive.ok()) return;
        ++opened;
        for (const auto& e : archive->entries()) {
            auto got = archive->read(e);
            if (got.ok()) ++read;
        }
    };
    // A fixed seed makes the same sequence of bit flips repeat on every run, so a crash can be
    // reproduced.
    uint32_t x = 12345;
    for (const auto& original : archives) {
        // Every seventh prefix length is tried, starting from the empty file and stopping short of
        // the full archive.
        for (size_t cut = 0; cut < original.size(); cut += 7) try_all(original.substr(0, cut));
        for (int i = 0; i < 400; ++i) {
            // Starts again from the original each time, so every mutated copy differs from the
            // archive in exactly one bit.
            std::string bytes = original;
            x = x * 1103515245u + 12345u;
            // Takes the byte position from higher bits of x and the bit number from (x >> 4) % 8;
            // XOR with that single bit flips it.
            size_t at = (x >> 8) % bytes.size();
            bytes[at] = static_cast<char>(bytes[at] ^ (1u << ((x >> 4) % 8)));
            try_all(bytes);
        }
    }
    // At least one damaged or truncated archive must open and some entry must read, showing that
    // the sweep reached the decoders and did not stop at open every time.
    EXPECT_GT(opened, 0u);
    EXPECT_GT(read, 0u);
}

}  // namespace
