// The annotation sidecar of the open publication.
#include <gtest/gtest.h>

#include "lib/library/annotations.h"
#include "support/fixtures.h"

using namespace brindal;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

namespace {
// Members are built in order, so dir exists before book and sidecar are derived from it. The
// sidecar is the picked file's full name plus ".annots.json", in the same folder.
struct OpenFile {
    TempDir dir;
    CurrentBook current;
    fs::path book = dir / "picked.pdf";
    fs::path sidecar = dir / "picked.pdf.annots.json";
    OpenFile() {
        write_file(book, "%PDF-1.4");
        current.book = pubcore::Book{pubcore::Source::file(book.string()), {}, {}, {}, {}};
    }
};
}  // namespace

// Without a current book each operation returns the same error text.
TEST(Annots, NoOpenBook) {
    CurrentBook none;
    EXPECT_EQ(annots_load(none).error(), "열린 책이 없습니다.");
    EXPECT_EQ(annots_save("[1]", none).error(), "열린 책이 없습니다.");
}

// Load tells a missing sidecar (success holding no value) apart from an error. Save stores the
// text byte for byte, outer spaces included, through a .part file that is gone afterward.
TEST(Annots, SaveLoadBesideThePickedFile) {
    OpenFile f;
    auto none = annots_load(f.current);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    ASSERT_TRUE(annots_save("  [{\"a\":1}]\n", f.current));
    EXPECT_EQ(read_file(f.sidecar), "  [{\"a\":1}]\n");
    EXPECT_EQ(annots_load(f.current)->value(), "  [{\"a\":1}]\n");
    EXPECT_FALSE(fs::exists(f.dir / "picked.pdf.annots.json.part"));
}

// A list that is empty once whitespace is trimmed deletes the sidecar instead of writing it, and
// deleting a missing sidecar still succeeds. "[ ]" is not read as empty and is stored as written.
TEST(Annots, EmptyListRules) {
    OpenFile f;
    ASSERT_TRUE(annots_save("[1]", f.current));
    ASSERT_TRUE(annots_save("\n[]\n", f.current));
    EXPECT_FALSE(fs::exists(f.sidecar));
    ASSERT_TRUE(annots_save("[]", f.current));  // nothing to delete is fine
    ASSERT_TRUE(annots_save("[ ]", f.current));
    EXPECT_EQ(read_file(f.sidecar), "[ ]");
}

// The cap is inclusive: exactly kMaxAnnotationBytes is saved and loaded whole. One byte more is
// refused with a message, and the stored file stays as it was.
TEST(Annots, SizeCapBoundary) {
    OpenFile f;
    std::string at_cap(kMaxAnnotationBytes, 'x');
    at_cap.front() = '[';
    at_cap.back() = ']';
    ASSERT_TRUE(annots_save(at_cap, f.current));
    EXPECT_EQ(fs::file_size(f.sidecar), kMaxAnnotationBytes);
    EXPECT_EQ(annots_load(f.current)->value().size(), kMaxAnnotationBytes);
    auto over = annots_save(at_cap + " ", f.current);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "주석 파일이 너무 큽니다(20MB, 상한 20MB). 이미지를 줄여 주세요.");
    EXPECT_EQ(fs::file_size(f.sidecar), kMaxAnnotationBytes);  // stored text unchanged
}

TEST(Annots, FailuresKeepTheOldText) {
    OpenFile f;
    ASSERT_TRUE(annots_save("[1]", f.current));
    // A directory on the temporary name makes the write fail before any rename, so the sidecar
    // keeps "[1]".
    fs::create_directory(f.dir / "picked.pdf.annots.json.part");  // the temporary name is taken
    auto failed = annots_save("[2]", f.current);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("주석 저장 실패: ")) << failed.error();
    EXPECT_EQ(read_file(f.sidecar), "[1]");
    // A full disk: the save fails, and no half-written temporary file stays beside a picked file.
    fs::remove(f.dir / "picked.pdf.annots.json.part");
    // Through the link the write runs out of space, and the temporary name is removed afterward,
    // so the link goes too.
    fs::create_symlink("/dev/full", f.dir / "picked.pdf.annots.json.part");
    EXPECT_EQ(annots_save("[2]", f.current).error(), "주석 저장 실패: 디스크에 빈 공간이 없습니다.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.dir / "picked.pdf.annots.json.part")));
    EXPECT_EQ(read_file(f.sidecar), "[1]");

    // Loading reports a read error both for bytes that are not valid text and for a sidecar that
    // is a directory. The inner folder makes removing that directory fail, so an empty-list save
    // reports a deletion error.
    write_file(f.sidecar, "\xff\xfe");
    auto bad = annots_load(f.current);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("주석을 읽지 못했습니다: ")) << bad.error();

    fs::remove(f.sidecar);
    fs::create_directory(f.sidecar);
    fs::create_directory(f.sidecar / "inner");
    EXPECT_TRUE(annots_load(f.current).error().starts_with("주석을 읽지 못했습니다: "));
    EXPECT_TRUE(annots_save("[]", f.current).error().starts_with("주석 삭제 실패: "));
}

// A sidecar the view cannot read moves aside with its bytes as they were,
// never over an earlier one, and the next save starts a fresh sidecar.
TEST(Annots, UnreadableSidecarMovesAsideUntouched) {
    // The damaged sidecar moves to an ".unreadable" name, which is returned. The second time that
    // name is taken, so "-2" goes before ".json" and the first file is not overwritten.
    OpenFile f;
    EXPECT_EQ(annots_set_aside(f.current)->has_value(), false);  // nothing stored: nothing moved

    const std::string damaged[] = {"{not json", std::string("[\"\xff\xfe\"]", 6)};
    for (int n = 1; n <= 2; ++n) {
        write_file(f.sidecar, damaged[n - 1]);
        auto moved = annots_set_aside(f.current);
        ASSERT_TRUE(moved) << moved.error();
        const std::string expected = n == 1 ? "picked.pdf.annots.unreadable.json" : "picked.pdf.annots.unreadable-2.json";
        EXPECT_EQ(moved->value_or(""), expected);
        EXPECT_EQ(read_file(f.dir / expected), damaged[n - 1]);
        EXPECT_FALSE(fs::exists(f.sidecar));
    }
    EXPECT_EQ(read_file(f.dir / "picked.pdf.annots.unreadable.json"), "{not json");  // the first is not overwritten
    ASSERT_TRUE(annots_save("[{\"a\":1}]", f.current));
    EXPECT_EQ(read_file(f.sidecar), "[{\"a\":1}]");

    CurrentBook none;
    EXPECT_EQ(annots_set_aside(none).error(), "열린 책이 없습니다.");
}
