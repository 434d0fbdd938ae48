/*
 * Checks the library's path rules: is_plain_name decides which bare names count as library
 * publications, sidecar_paths derives the three sidecar names from a publication path, and
 * books_dir creates and returns the books folder under the given local data folder, or under the
 * XDG data folder when called without arguments. Failures come back as texts inside the result
 * rather than as exceptions. The tests pin the umask and environment variables they depend on and
 * set them back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "lib/library/library_paths.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// ".epub" alone counts as plain. A name must end in lower-case ".epub", hold no slash, backslash
// or NUL byte, and must not be a sidecar name. The eight-character string constructor keeps the
// embedded NUL that a plain literal would cut off.
TEST(IsPlainName, AllFourConditionsAndNoNulByte) {
    const std::pair<std::string, bool> cases[] = {
        {".epub", true},
        {"My Book.epub", true},
        {"\xEC\xB1\x85.epub", true},
        {"a/b.epub", false},
        {"/abs.epub", false},
        {"a\\b.epub", false},
        {"x.EPUB", false},
        {"x.epu", false},
        {"x.epub.meta.json", false},
        {"x.epub.cover", false},
        {"epub", false},
        {"", false},
        {std::string("a\0b.epub", 8), false},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(brindal::is_plain_name(name), plain) << name;
}

// Sidecars always come in the order meta, cover, annotations, each made by appending its suffix to
// the full path.
TEST(SidecarPaths, AppendTheSuffixesInOrder) {
    auto paths = brindal::sidecar_paths("/lib/books/My Book.epub");
    EXPECT_EQ(paths[0], "/lib/books/My Book.epub.meta.json");
    EXPECT_EQ(paths[1], "/lib/books/My Book.epub.cover");
    EXPECT_EQ(paths[2], "/lib/books/My Book.epub.annots.json");
    // For a name that is not valid UTF-8, the returned path's bytes differ from the input's, so a
    // sidecar path is not always the raw name plus its suffix.
    EXPECT_EQ(brindal::sidecar_paths("/b/\xFF.epub")[1], "/b/\xEF\xBF\xBD.epub.cover");
}

TEST(BooksDir, CreatesTheFolderOnEveryCall) {
    testsupport::TempDir tmp;
    brindal::AppDirs dirs;
    dirs.local_data = (tmp / "deep" / "local").string();
    // The umask is pinned to 022 so the expected 0755 permissions hold, and it is put back right
    // after the call.
    mode_t old = ::umask(022);
    auto first = brindal::books_dir(dirs);
    ::umask(old);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, dirs.local_data + "/books");
    ASSERT_TRUE(fs::is_directory(*first));
    EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms(0755));

    testsupport::write_file(fs::path(*first) / "a.epub", "x");
    auto again = brindal::books_dir(dirs);  // existing folder and content are kept
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(fs::exists(fs::path(*again) / "a.epub"));

    // Removing the folder shows that books_dir creates it again on every call, not only the first.
    fs::remove_all(*first);  // deleted behind the program's back
    ASSERT_TRUE(brindal::books_dir(dirs).ok());
    EXPECT_TRUE(fs::is_directory(*first));
}

TEST(BooksDir, FailuresAreTextsNotExceptions) {
    testsupport::TempDir tmp;
    testsupport::write_file(tmp / "file", "not a folder");
    brindal::AppDirs dirs;
    dirs.local_data = (tmp / "file").string();
    // A regular file where the data folder should be gives a non-empty error text.
    auto blocked = brindal::books_dir(dirs);
    ASSERT_FALSE(blocked.ok());
    EXPECT_FALSE(blocked.error().empty());

    // An empty local_data gives the text that starts with the missing-data-folder words.
    dirs.local_data.clear();
    EXPECT_EQ(brindal::books_dir(dirs).error().rfind("앱 데이터 폴더를 못 찾음: ", 0), 0u);
}

TEST(BooksDir, DefaultUsesTheApplicationFoldersOrSaysWhyNot) {
    testsupport::TempDir tmp;
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string old_data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    ::setenv("HOME", tmp.path().c_str(), 1);
    auto dir = brindal::books_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    // With XDG_DATA_HOME set, the folder is XDG_DATA_HOME/app_identifier()/books.
    EXPECT_EQ(*dir, (tmp / "data").string() + "/" + std::string(brindal::app_identifier()) + "/books");
    EXPECT_TRUE(fs::is_directory(*dir));

    ::unsetenv("HOME");
    auto none = brindal::books_dir();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().rfind("앱 데이터 폴더를 못 찾음: ", 0), 0u) << none.error();

    // Puts back the original HOME and XDG_DATA_HOME, unsetting the latter if it was not set
    // before.
    if (!old_home.empty()) ::setenv("HOME", old_home.c_str(), 1);
    if (old_data.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", old_data.c_str(), 1);
}

}  // namespace
