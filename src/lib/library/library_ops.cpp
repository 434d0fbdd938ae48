/*
 * Serves the commands that open, list and remove publications. Each opening first calls
 * begin_opening with its order, then checks the path, parses the file and installs the book only
 * through make_current_if_latest, so an older request that finishes after a newer one fails with
 * kSupersededOpening. A successful open answers the protocol base URL. A parse failure is logged
 * with its raw error and reported through reader_text_for.
 */
#include "lib/library/library_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/library/fault_text.h"
#include "lib/library/file_ops.h"
#include "lib/library/library_paths.h"
#include "lib/library/library_store.h"
#include "lib/library/openings.h"
#include "lib/app/log.h"
#include "lib/app/serve_token.h"

namespace brindal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBadName = "잘못된 책 이름입니다.";

// A path is admitted when it matches one the picker handed out, or when its canonical form lies
// inside the canonical library folder.
bool admitted(const std::string& path, const std::string& folder, PickedPaths& picked) {
    {
        // The lock is held only while the picked paths are scanned, not during canonicalisation.
        std::lock_guard lock(picked.mutex);
        for (const auto& p : picked.paths)
            if (same_path(p, path)) return true;
    }
    std::error_code ec1, ec2;
    auto real = fs::canonical(path, ec1);
    auto real_folder = fs::canonical(folder, ec2);
    // canonical fails on a path that does not resolve, so such a path is refused before the parser
    // sees it.
    if (ec1 || ec2) return false;
    return path_inside(real.string(), real_folder.string());
}

}  // namespace

pubcore::Result<std::string> open_epub(const std::string& path, CurrentBook& current, PickedPaths& picked,
                                       std::uint64_t order) {
    // Called before any check that can fail, so every request's order reaches begin_opening
    // whether or not a book opens.
    begin_opening(current, order);
    auto folder = books_dir();
    if (!folder) return pubcore::fail(folder.error());
    // A path that is neither picked nor inside the library is refused with a sentence pointing to
    // the open-file button.
    if (!admitted(path, *folder, picked))
        return pubcore::fail("이 파일은 열 수 없습니다. 파일 열기 단추로 골라 주세요.");
    auto book = pubcore::open_any(path);
    if (!book) {
        log_warn(kLibraryLogTarget, "책 열기 실패(" + path + "): " + book.error());
        // The log keeps the raw error; the reader gets either the system text or the
        // damaged-publication sentence.
        return pubcore::fail(reader_text_for(book.error()));
    }
    if (!make_current_if_latest(current, order, std::move(*book))) return pubcore::fail(kSupersededOpening);
    return protocol_base();
}

pubcore::Result<std::vector<LibraryEntry>> library_list(CurrentBook& current) {
    auto folder = books_dir();
    if (!folder) return pubcore::fail(folder.error());
    auto open = open_book_path(current);
    return list_entries(*folder, open);
}

pubcore::Result<std::string> library_open(const std::string& file, CurrentBook& current, std::uint64_t order) {
    begin_opening(current, order);
    // The name is checked before it is joined to the folder path.
    if (!is_plain_name(file)) return pubcore::fail(kBadName);
    auto folder = books_dir();
    if (!folder) return pubcore::fail(folder.error());
    const std::string path = *folder + "/" + file;
    struct stat st {};
    // stat follows links; a missing file, a folder or any other non-regular entry gets the
    // already-deleted sentence.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return pubcore::fail("이미 지워진 책입니다. 서재를 다시 열어 주세요.");
    auto book = open_cached(path);
    if (!book) {
        log_warn(kLibraryLogTarget, "서재 열기 실패(" + file + "): " + book.error());
        return pubcore::fail(reader_text_for(book.error()));
    }
    if (!make_current_if_latest(current, order, std::move(*book))) return pubcore::fail(kSupersededOpening);
    return protocol_base();
}

pubcore::Status library_remove(const std::string& file, CurrentBook& current) {
    if (!is_plain_name(file)) return pubcore::fail(kBadName);
    auto folder = books_dir();
    if (!folder) return pubcore::fail(folder.error());
    const std::string path = *folder + "/" + file;
    // The book being read cannot be removed, compared component by component.
    if (auto open = open_book_path(current); open && same_path(*open, path))
        return pubcore::fail("지금 읽는 책은 지울 수 없습니다.");
    auto sidecars = sidecar_paths(path);
    // The book goes first, then its three sidecars; one already gone is skipped, but any other
    // failure stops there, leaving the earlier files deleted and the later ones in place.
    for (const std::string& p : {path, sidecars[0], sidecars[1], sidecars[2]}) {
        if (::unlink(p.c_str()) != 0 && errno != ENOENT)
            return pubcore::fail(p + " 삭제 실패: " + std::strerror(errno));
    }
    return pubcore::ok_status();
}

}  // namespace brindal
