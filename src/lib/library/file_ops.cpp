#include "lib/library/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pubcore/paths.h"

namespace brindal {

namespace fs = std::filesystem;

FileRead read_whole_file(const std::string& path, uint64_t cap) {
    FileRead out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.missing = errno == ENOENT;
        out.error = std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        out.error = std::strerror(EISDIR);
    } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > cap) {
        out.error = "file too large";
        out.too_large = true;
    } else {
        pubcore::Bytes bytes;
        if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.error = std::strerror(errno);
                break;
            }
            if (n == 0) {
                out.bytes = std::move(bytes);
                break;
            }
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() > cap) {
                out.error = "file too large";
                out.too_large = true;
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

namespace {

// The rename lives in the folder's entries: until they reach the disk, a
// power cut can bring the old file back after the caller was told it was
// saved.
pubcore::Status sync_folder_of(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return pubcore::fail(std::strerror(errno));
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    // A file system that cannot sync folders (EINVAL) keeps no such promise to break.
    if (rc != 0 && e != EINVAL) return pubcore::fail(std::strerror(e));
    return pubcore::ok_status();
}

}  // namespace

pubcore::Status write_via_rename(const std::string& path, const std::string& temp, std::string_view bytes,
                                 bool durable) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return pubcore::fail(std::strerror(errno));
    // A half-written temporary file is of no use to anyone: on a full disk it
    // only takes more room, and outside the library folder nothing would
    // ever clean it.
    auto failed = [&temp](int e) {
        ::unlink(temp.c_str());
        return pubcore::fail(std::strerror(e));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return failed(e);
        }
        done += static_cast<size_t>(n);
    }
    if (durable && ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return failed(e);
    }
    if (::close(fd) != 0) return failed(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return failed(errno);
    if (durable) return sync_folder_of(path);
    return pubcore::ok_status();
}

std::string unique_temp_name(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    return path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

bool is_valid_utf8(std::string_view text) { return pubcore::utf8_lossy(text) == text; }

namespace {
// The components of a path as the comparison sees them: repeated "/" and
// inner "." are no components, a trailing "/" is dropped, ".." stays.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    if (p.starts_with('/')) out.push_back("/");
    size_t i = 0;
    bool first = true;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        if (!part.empty() && !(part == "." && !(first && !p.starts_with('/')))) out.push_back(part);
        if (!part.empty()) first = false;
        i = j + 1;
    }
    return out;
}
}  // namespace

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool path_inside(const std::string& inner, const std::string& folder) {
    fs::path in(inner), dir(folder);
    auto [di, ii] = std::mismatch(dir.begin(), dir.end(), in.begin(), in.end());
    return di == dir.end();
}

}  // namespace brindal
