// open_epub, library_open and library_remove against a real library folder.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <ctime>

#include "lib/library/fault_text.h"
#include "lib/library/file_ops.h"
#include "lib/library/library_list.h"
#include "lib/library/library_ops.h"
#include "lib/library/library_store.h"
#include "lib/app/serve_token.h"
#include "support/library_fixtures.h"

using namespace brindal;
using namespace libtest;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Looks up one card by running a full library_list. It gives nullopt both when the listing fails
// and when no entry has exactly this file name, so callers assert before dereferencing.
std::optional<LibraryEntry> entry(CurrentBook& current, const std::string& file) {
    auto list = library_list(current);
    if (!list) return std::nullopt;
    for (auto& e : *list)
        if (e.file == file) return e;
    return std::nullopt;
}

// While it lives, a write that would take a file past `bytes` fails as on a
// full disk (EFBIG; the signal that comes with it is ignored).
class FileSizeLimit {
public:
    // The order matters. SIGXFSZ is ignored first, so a write past the limit fails with EFBIG
    // instead of ending the test process. Only the soft limit (rlim_cur) is lowered and the hard
    // limit is kept, which lets the destructor raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Undoes the constructor in reverse order: first the saved limit, then the saved signal
    // handler.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // Copying is deleted so that only one object restores the saved limit and handler; a copy
    // would restore them a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // The limits in force at construction, passed back unchanged by the destructor.
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Returns bare names, not full paths, and does not recurse. The full-disk test expects an empty
// result after each case, so any name here is a temporary write that was left behind.
std::vector<std::string> part_files(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part") out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

// Takes one library through listing, opening, a refused removal, a removal after switching books,
// and removing a name that no longer exists.
TEST(LibraryCommands, OpenListRemoveListAgain) {
    DataHome home;
    write_file(home.book("a.epub"), small_epub("Alpha", "A", "urn:a", kPng));
    write_file(home.book("b.epub"), small_epub("Beta", "B", "urn:b"));
    // An old mtime on a.epub lets the opened_at check below show that opening moves the card's
    // time forward.
    set_mtime(home.book("a.epub"), 1000);
    CurrentBook current;

    auto listed = library_list(current);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);
    for (auto& e : *listed) EXPECT_FALSE(e.current);

    // Taken before the open, so any time stamped during the call compares at or above it. Both are
    // in whole seconds, so equality passes.
    const long before = std::time(nullptr);
    auto opened = library_open("a.epub", current);
    ASSERT_TRUE(opened) << opened.error();
    // A successful open answers protocol_base(), the same base the listing uses to build cover
    // URLs.
    EXPECT_EQ(*opened, protocol_base());
    ASSERT_TRUE(current.book);
    EXPECT_EQ(current.book->source.path, home.book("a.epub").string());
    auto a = entry(current, "a.epub");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->current);
    EXPECT_GE(static_cast<long>(a->opened_at), before);
    EXPECT_FALSE(entry(current, "b.epub")->current);

    // The open publication is refused and nothing of it goes.
    write_file(home.book("a.epub.annots.json"), "[1]");
    // The annotations sidecar is written beforehand so that the refusal is checked against all
    // three sidecar kinds, not only the meta and cover that opening created.
    auto refused = library_remove("a.epub", current);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "지금 읽는 책은 지울 수 없습니다.");
    for (auto s : {"a.epub", "a.epub.meta.json", "a.epub.cover", "a.epub.annots.json"})
        EXPECT_TRUE(fs::exists(home.book(s))) << s;

    // Making b.epub current is what allows a.epub to be removed. The removal then deletes the
    // publication and every sidecar of it.
    ASSERT_TRUE(library_open("b.epub", current));
    ASSERT_TRUE(library_remove("a.epub", current));
    for (auto s : {"a.epub", "a.epub.meta.json", "a.epub.cover", "a.epub.annots.json"})
        EXPECT_FALSE(fs::exists(home.book(s))) << s;
    listed = library_list(current);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].file, "b.epub");
    // The remaining book stays current, so removing a different book leaves the current book as it
    // was.
    EXPECT_TRUE((*listed)[0].current);

    // Removing a name that is already gone succeeds and takes its leftovers.
    write_file(home.book("gone.epub.meta.json"), "{}");
    EXPECT_TRUE(library_remove("gone.epub", current));
    EXPECT_FALSE(fs::exists(home.book("gone.epub.meta.json")));
}

// The name rules apply before any file lookup. Upper-case or short extensions, sidecar names,
// either slash, parent steps and the empty name all get the same bad-name text from both open and
// remove.
TEST(LibraryCommands, RefusedNamesAndMissingFiles) {
    DataHome home;
    CurrentBook current;
    for (auto bad : {"a/b.epub", "x.EPUB", "x.epu", "x.epub.meta.json", "..\\x.epub", "../x.epub", ""}) {
        EXPECT_EQ(library_open(bad, current).error(), "잘못된 책 이름입니다.") << bad;
        EXPECT_EQ(library_remove(bad, current).error(), "잘못된 책 이름입니다.") << bad;
    }
    // A well-formed name with no file behind it, and a folder that carries a publication name,
    // both get the already-removed text from open rather than the bad-name text.
    EXPECT_EQ(library_open("missing.epub", current).error(), "이미 지워진 책입니다. 서재를 다시 열어 주세요.");
    fs::create_directory(home.book("dir.epub"));
    EXPECT_EQ(library_open("dir.epub", current).error(), "이미 지워진 책입니다. 서재를 다시 열어 주세요.");
    // A folder cannot be unlinked: the error names it and the system's reason.
    auto removed = library_remove("dir.epub", current);
    ASSERT_FALSE(removed);
    // The error is the full path, then the failure words, then the system's reason. Only the
    // prefix is compared, because the reason text depends on the system.
    EXPECT_TRUE(removed.error().starts_with(home.book("dir.epub").string() + " 삭제 실패: ")) << removed.error();
}

// A link inside the folder is opened under the link's own path: source.path keeps the link name,
// not the target's.
TEST(LibraryCommands, OpeningALinkAndAFailedOpening) {
    DataHome home;
    write_file(home.root() / "elsewhere.epub", small_epub("Linked", "", "urn:l"));
    fs::create_symlink(home.root() / "elsewhere.epub", home.book("link.epub"));
    CurrentBook current;
    ASSERT_TRUE(library_open("link.epub", current));
    EXPECT_EQ(current.book->source.path, home.book("link.epub").string());

    // The broken case shows what a failed open leaves: the previous book stays open, the old meta
    // sidecar is not rewritten and the content is untouched. The file's mtime still moves past
    // 1000, so the open touches the file before parsing fails.
    write_file(home.book("broken.epub"), "garbage");
    write_file(home.book("broken.epub.meta.json"), R"({"title":"Old"})");
    set_mtime(home.book("broken.epub"), 1000);
    auto failed = library_open("broken.epub", current);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), kDamagedPublication);  // trying again later would not help
    EXPECT_EQ(current.book->source.path, home.book("link.epub").string());  // unchanged
    EXPECT_EQ(read_file(home.book("broken.epub.meta.json")), R"({"title":"Old"})");
    EXPECT_GT(mtime_of(home.book("broken.epub")), 1000);
    EXPECT_EQ(read_file(home.book("broken.epub")), "garbage");
}

// Files that will never open say that the file is damaged or unsupported,
// by every road that opens one; the cause goes to the log.
TEST(LibraryCommands, AFileThatCannotBeParsedSaysItIsDamagedOrUnsupported) {
    DataHome home;
    const std::string epub = small_epub("Fine", "", "urn:f");
    // A zip that holds the mimetype entry and a container.xml with no content, so it is a valid
    // archive but names no package document.
    std::string no_package = testsupport::make_zip({{"mimetype", "application/epub+zip", 0},
                                                    {"META-INF/container.xml", "<container/>", 8}});
    // The first half of a valid publication, which gives a truncated archive.
    std::string cut = epub.substr(0, epub.size() / 2);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text.epub", "this is not a publication"}, {"cut.epub", cut}, {"no-package.epub", no_package}};
    CurrentBook current;
    PickedPaths picked;
    // Each bad file goes through both roads. open_epub admits it without picking because it lies
    // inside the books folder, so both failures come from parsing.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_file(home.book(name), bytes);
        EXPECT_EQ(library_open(name, current).error(), kDamagedPublication);
        EXPECT_EQ(open_epub(home.book(name).string(), current, picked).error(), kDamagedPublication);
    }
    // None of the failed opens made a book current.
    EXPECT_FALSE(current.book.has_value());
}

TEST(LibraryCommands, OpenEpubAdmission) {
    DataHome home;
    write_file(home.book("in.epub"), small_epub("Inside", "", "urn:in"));
    set_mtime(home.book("in.epub"), 1000);
    write_file(home.root() / "outside.epub", small_epub("Outside", "", "urn:out"));
    fs::create_directory(home.book("sub"));
    fs::create_symlink(home.root() / "outside.epub", home.book("escape.epub"));
    // sub/up links back to the data root, so sub/up/outside.epub is written under the books folder
    // but resolves outside it.
    fs::create_symlink(home.root(), home.book("sub/up"));
    const std::string refused = "이 파일은 열 수 없습니다. 파일 열기 단추로 골라 주세요.";
    CurrentBook current;
    PickedPaths picked;

    const std::string outside = (home.root() / "outside.epub").string();
    // Each path here resolves outside the books folder or to nothing: the plain outside path, a
    // parent step, an in-folder link to an outside file, a path through a linked folder, a missing
    // file, parent steps after a file name, and the empty string. None was picked, so all get the
    // same refusal, which shows that admission looks past the written prefix.
    for (const std::string& p : {outside, home.books + "/../outside.epub", home.book("escape.epub").string(),
                                 home.book("sub/up/outside.epub").string(), home.book("nothing.epub").string(),
                                 home.books + "/in.epub/../../outside.epub", std::string("")}) {
        auto r = open_epub(p, current, picked);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error(), refused) << p;
    }
    EXPECT_FALSE(current.book);

    // A library file needs no picking; it is read in place, untouched.
    auto in = open_epub(home.book("in.epub").string(), current, picked);
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(*in, protocol_base());
    // Unlike library_open, open_epub leaves an in-folder file's mtime at 1000 and writes no meta
    // sidecar, yet the listing still marks the file current.
    EXPECT_EQ(mtime_of(home.book("in.epub")), 1000);
    EXPECT_FALSE(fs::exists(home.book("in.epub.meta.json")));
    auto listed = entry(current, "in.epub");
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->current);

    // A picked file outside the folder is admitted, also written another way.
    picked.paths.insert(outside);
    ASSERT_TRUE(open_epub(outside, current, picked));
    EXPECT_EQ(current.book->source.path, outside);
    ASSERT_TRUE(open_epub((home.root() / "." / "outside.epub").string(), current, picked));
    EXPECT_FALSE(fs::exists(home.book("outside.epub")));

    // A parse failure answers the reader's text and keeps the open book.
    write_file(home.book("bad.epub"), "garbage");
    auto bad = open_epub(home.book("bad.epub").string(), current, picked);
    ASSERT_FALSE(bad);
    // A parse failure gets a text other than the refusal, and source.path keeps the "/./" spelling
    // it was opened under.
    EXPECT_NE(bad.error(), refused);
    EXPECT_EQ(current.book->source.path, (home.root() / "." / "outside.epub").string());
}

// A meta sidecar's text without its stamp (which names the file's inode and change time).
std::string meta_without_stamp(const fs::path& path) {
    auto meta = nlohmann::json::parse(read_file(path));
    meta.erase("stamp");
    return meta.dump();
}

// Covers current_book_path with nothing open, and shows that open_cached writes the cover and meta
// sidecars and moves the file's mtime past 1000.
TEST(LibraryStore, CurrentBookPathAndOpenCachedRefresh) {
    DataHome home;
    CurrentBook current;
    EXPECT_EQ(current_book_path(current).error(), "열린 책이 없습니다.");
    write_file(home.book("c.epub"), small_epub("With cover", "", "urn:c", kPng));
    set_mtime(home.book("c.epub"), 1000);
    auto book = open_cached(home.book("c.epub").string());
    ASSERT_TRUE(book) << book.error();
    EXPECT_GT(mtime_of(home.book("c.epub")), 1000);
    EXPECT_EQ(read_file(home.book("c.epub.cover")), kPng);
    EXPECT_EQ(meta_without_stamp(home.book("c.epub.meta.json")),
              R"({"author":null,"cover":true,"identifier":"urn:c","title":"With cover"})");
    // A refresh of a book without a cover drops the old cover sidecar.
    write_file(home.book("c.epub"), small_epub("No cover", "", "urn:c"));
    ASSERT_TRUE(open_cached(home.book("c.epub").string()));
    EXPECT_FALSE(fs::exists(home.book("c.epub.cover")));
    EXPECT_EQ(open_cached(home.books + "/\xff.epub").error(), "bad cache path");
}

TEST(LibraryStore, AFullDiskKeepsTheSidecarsThatWereThereAndLeavesNoPartFiles) {
    DataHome home;
    // The cover is kPng padded with 20000 noise bytes, so it goes past both limits below, while
    // the meta text is far smaller.
    const std::string big_cover = kPng + testsupport::noise(20000, 7);
    const std::string old_meta = R"({"author":null,"cover":true,"identifier":"urn:c","title":"With cover"})";
    struct Case {
        const char* what;
        rlim_t limit;
        std::string meta_after;  // empty: the refreshed one
    };
    const std::vector<Case> cases = {
        // The new cover does not fit; the small meta does and says no cover was written.
        {"the cover", 4096, R"({"author":null,"cover":false,"identifier":"urn:c","title":"New cover"})"},
        // Nothing fits.
        {"both", 16, old_meta},
    };
    // Each case first builds the old cached state with no limit. It then replaces the publication
    // with one carrying the big cover and refreshes it under the limit. The refresh still
    // succeeds: a failed sidecar write does not fail the open, the old cover stays byte for byte,
    // and no ".part" file remains.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(home.book("c.epub"), small_epub("With cover", "", "urn:c", kPng));
        ASSERT_TRUE(open_cached(home.book("c.epub").string()));
        ASSERT_EQ(meta_without_stamp(home.book("c.epub.meta.json")), old_meta);
        write_file(home.book("c.epub"), small_epub("New cover", "", "urn:c", big_cover));
        {
            // The inner scope lifts the limit before the results are read back.
            FileSizeLimit full(c.limit);
            ASSERT_TRUE(open_cached(home.book("c.epub").string()));
        }
        EXPECT_EQ(read_file(home.book("c.epub.cover")), kPng);
        EXPECT_EQ(meta_without_stamp(home.book("c.epub.meta.json")), c.meta_after);
        EXPECT_EQ(part_files(home.books), std::vector<std::string>{});
    }
}

// Component-wise comparison: repeated slashes, "." steps and a trailing slash do not matter, but
// ".." is not resolved, relative never equals absolute, and case counts. path_inside needs a whole
// component match, so "/x/booksa" is not inside "/x/books", and a parent is not inside its child.
TEST(LibraryPaths, ComponentWiseEquality) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"/a//b", "/a/b", true},   {"/a/./b", "/a/b", true},   {"/a/b/", "/a/b", true},
        {"/a/../b", "/b", false},  {"a/b", "/a/b", false},     {"./a", "a", false},
        {"/a/b", "/a/B", false},   {"/a/b.epub", "/a/b.epub", true},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_TRUE(path_inside("/x/books/a.epub", "/x/books"));
    EXPECT_FALSE(path_inside("/x/booksa/a.epub", "/x/books"));
    EXPECT_FALSE(path_inside("/x", "/x/books"));
}
