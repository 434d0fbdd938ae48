// A folder on a small file system of its own, filled to the last byte: a
// full disk for the code under test, made with a tmpfs mount (which needs
// root). Where mounting is not allowed the test skips, saying why.
#pragma once

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace testsupport {

class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    // Empty when the file system could not be mounted; `why` says why.
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Removes the filler: the disk has room again.
    void make_room();

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testsupport

#define SKIP_WITHOUT_FULL_DISK(var)                                            \
    testsupport::FullDisk var;                                                 \
    if (!var.mounted()) GTEST_SKIP() << "no full disk to test with: " << var.why()
