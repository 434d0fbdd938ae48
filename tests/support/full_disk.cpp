/*
 * Makes a full disk. A 256 KiB tmpfs is mounted on the TempDir's folder and filled by one file,
 * mounted() and why() tell the caller whether this worked, and make_room deletes the filler. The
 * mount is detached in the destructor; dir_ is destroyed afterwards and removes the folder.
 */
#include "support/full_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

FullDisk::FullDisk() {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
        why_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
    const std::string filler = (dir_.path() / "filler").string();
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static const char block[4096] = {};
    // Writes whole 4096-byte blocks until a write fails, then single bytes until the remainder is
    // used too.
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    // The last bytes a block would not take.
    while (fd >= 0 && ::write(fd, block, 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

FullDisk::~FullDisk() {
    // MNT_DETACH lets the unmount go ahead even if files on it are still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void FullDisk::make_room() { std::filesystem::remove(dir_.path() / "filler"); }

}  // namespace testsupport
