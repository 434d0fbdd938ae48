// Which folders the wipe deletes, and that nothing else is touched.
#include <gtest/gtest.h>

#include "lib/library/wipe.h"
#include "support/fixtures.h"

using namespace brindal;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

// Candidates come in the order data, cache, state, config. The shared data folder appears once,
// and the log folder is replaced by its parent that ends in the identifier. The stray set drops a
// folder not ending in the identifier, a relative path, "/app.x" directly under the root, an empty
// path, and a log folder whose parent does not end in it.
TEST(Wipe, CandidatesInOrderAndOnlyOurs) {
    AppDirs d{"/h/data/app.x", "/h/data/app.x", "/h/cache/app.x", "/h/config/app.x", "/h/state/app.x/logs"};
    EXPECT_EQ(wipe_candidates(d, "app.x"),
              (std::vector<std::string>{"/h/data/app.x", "/h/cache/app.x", "/h/state/app.x", "/h/config/app.x"}));
    AppDirs stray{"/h/data", "relative/app.x", "/app.x", "", "/h/logs"};
    EXPECT_TRUE(wipe_candidates(stray, "app.x").empty());
}

TEST(Wipe, DeletesExistingFoldersAndSkipsTheRest) {
    TempDir root;
    const std::string id = "app.wipetest";
    // No cache folder is created, so only the folders that exist appear in the returned list, in
    // candidate order.
    AppDirs d{(root / "data" / id).string(), (root / "data" / id).string(), (root / "cache" / id).string(),
              (root / "config" / id).string(), (root / "state" / id / "logs").string()};
    write_file(fs::path(d.data) / "books" / "a.epub", "x");
    write_file(fs::path(d.log) / "brindalvoke.log", "x");
    write_file(root / "keep" / "file", "keep");
    fs::create_directories(root / "config");
    // The config folder is a symlink to keep. Wiping removes the link itself, while the files
    // under keep and the data parent folder stay.
    fs::create_directory_symlink(root / "keep", d.config);  // a link is removed, its target kept

    auto deleted = wipe_paths(wipe_candidates(d, id), id);
    EXPECT_EQ(deleted, (std::vector<std::string>{d.data, (root / "state" / id).string(), d.config}));
    EXPECT_FALSE(fs::exists(d.data));
    EXPECT_FALSE(fs::exists(root / "state" / id));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d.config)));
    EXPECT_TRUE(fs::exists(root / "keep" / "file"));
    EXPECT_TRUE(fs::exists(root / "data"));
    // A path not ending in the identifier is never deleted, even when asked.
    EXPECT_TRUE(wipe_paths({(root / "keep").string()}, id).empty());
    EXPECT_TRUE(fs::exists(root / "keep" / "file"));
}
