// The picker logic behind the dialogs: the image's size cap and sniffed type,
// and what a picked publication path leaves behind.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "lib/library/library_ops.h"
#include "lib/library/picked_image.h"
#include "lib/library/pickers.h"
#include "support/library_fixtures.h"

using namespace brindal;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

namespace {
// Builds a PickFile that opens no dialog. It answers the given path, or nullopt for a cancel, and
// can record the filter it was asked with.
PickFile choose(std::optional<std::string> path, FileFilter* seen = nullptr) {
    return [path, seen](const FileFilter& f) -> pubcore::Result<std::optional<std::string>> {
        if (seen) *seen = f;
        return path;
    };
}
}  // namespace

TEST(PickImage, SizeCapTypeAndDataUrl) {
    TempDir dir;
    std::string png = libtest::kPng;
    write_file(dir / "small.png", png);
    auto url = image_data_url((dir / "small.png").string());
    ASSERT_TRUE(url);
    // The type comes from sniffing the content, and the bytes follow as base64. For example, "ab"
    // is 2 bytes and encodes to the 4 characters "YWI=".
    EXPECT_EQ(*url, "data:image/png;base64," + base64_encode(png));
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    EXPECT_EQ(base64_encode(""), "");

    // A file of exactly kMaxPickedImageBytes is accepted, so the cap is inclusive. Its base64
    // length is 4 * ceil(n / 3), written (n + 2) / 3 in integers. One more byte is refused.
    std::string at_cap = png + std::string(kMaxPickedImageBytes - png.size(), '\0');
    write_file(dir / "cap.png", at_cap);
    auto cap = image_data_url((dir / "cap.png").string());
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->size(), std::string("data:image/png;base64,").size() + 4 * ((at_cap.size() + 2) / 3));
    write_file(dir / "over.png", at_cap + "x");
    EXPECT_EQ(image_data_url((dir / "over.png").string()).error(),
              "이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.");

    // The type is taken from the content, not the extension: a ".png" holding SVG text is answered
    // as svg+xml, plain text is refused, and a missing file gives the read-failure prefix.
    write_file(dir / "drawing.png", "<svg/>");
    EXPECT_TRUE(image_data_url((dir / "drawing.png").string())->starts_with("data:image/svg+xml;base64,"));
    write_file(dir / "text.png", "just some text");
    EXPECT_EQ(image_data_url((dir / "text.png").string()).error(), "이미지 파일이 아닙니다.");
    EXPECT_EQ(image_data_url((dir / "empty.png").string()).error().rfind("이미지를 읽지 못했습니다: ", 0), 0u);
}

TEST(PickImage, DialogAnswers) {
    TempDir dir;
    write_file(dir / "a.gif", "GIF89a....");
    FileFilter seen;
    auto r = pick_image(choose((dir / "a.gif").string(), &seen));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->value().starts_with("data:image/gif;base64,"));
    EXPECT_EQ(seen.name, "이미지");
    EXPECT_EQ(seen.extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));
    // A cancel is a success holding no value; an empty PickFile is an error instead.
    auto cancelled = pick_image(choose(std::nullopt));
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_FALSE(pick_image(PickFile{}));
}

TEST(PickPublication, RemembersChoicesForOpenEpub) {
    libtest::DataHome home;
    const std::string outside = (home.root() / "mine.epub").string();
    write_file(outside, libtest::small_epub("Mine", "", "urn:m"));
    PickedPaths picked;
    CurrentBook current;

    // A cancel stores nothing, so the outside file is still refused by open_epub.
    auto cancelled = pick_publication({"epub"}, picked, choose(std::nullopt));
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_TRUE(picked.paths.empty());
    EXPECT_FALSE(open_epub(outside, current, picked));

    FileFilter seen;
    // Picking the same path twice stores it once. The dialog's filter uses the publication label
    // and the extensions exactly as passed.
    for (int i = 0; i < 2; ++i) {
        auto r = pick_publication({"epub", "pdf"}, picked, choose(outside, &seen));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value(), outside);
    }
    EXPECT_EQ(picked.paths.size(), 1u);
    EXPECT_EQ(seen.name, "책");
    EXPECT_EQ(seen.extensions, (std::vector<std::string>{"epub", "pdf"}));
    EXPECT_TRUE(open_epub(outside, current, picked));
}

// The dialog's filter patterns match file names in any letter case, as a
// glob matcher reads them (the file chooser's patterns are shell globs).
TEST(PickerFilter, ExtensionsMatchInAnyCase) {
    struct Case {
        const char* extension;
        const char* name;
        bool offered;
    };
    const Case cases[] = {
        {"epub", "book.epub", true},      {"epub", "BOOK.EPUB", true},   {"epub", "Book.ePub", true},
        {"jpg", "IMG_0001.JPG", true},    {"epub3", "x.EPUB3", true},    {"epub", "book.epub.part", false},
        {"epub", "book.pub", false},      {"epub", "bookepub", false},   {"pdf", "a.pdf.txt", false},
    };
    for (const auto& c : cases) {
        std::string pattern = extension_pattern(c.extension);
        EXPECT_EQ(fnmatch(pattern.c_str(), c.name, 0) == 0, c.offered) << pattern << " " << c.name;
    }
    // Each letter becomes a two-case bracket, digits stay as they are, and "*." goes in front.
    EXPECT_EQ(extension_pattern("epub3"), "*.[eE][pP][uU][bB]3");
}
