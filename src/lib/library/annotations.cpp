/*
 * Loads, saves and sets aside the annotations sidecar of the open publication. Each operation
 * first asks current_book_path and fails with its message when there is no book. Saving an empty
 * list deletes the sidecar, any other text is written through a ".part" file and renamed into
 * place, and an unreadable sidecar is renamed aside under a numbered name so nothing is
 * overwritten.
 */
#include "lib/library/annotations.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/library/disk_room.h"
#include "lib/library/file_ops.h"
#include "lib/library/library_paths.h"
#include "lib/library/library_store.h"

namespace brindal {

namespace {

std::string annots_path(const std::string& book_path) { return sidecar_paths(book_path)[2]; }

std::string_view trim_blanks(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// The name an unreadable sidecar is moved to: `n` 1 for the first, then 2, 3, ...
std::string unreadable_annots_path(const std::string& book_path, int n) {
    // n 1 gives "<book>.annots.unreadable.json", n 3 gives "<book>.annots.unreadable-3.json".
    return book_path + ".annots.unreadable" + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".json";
}

}  // namespace

pubcore::Result<std::optional<std::string>> annots_load(CurrentBook& current) {
    auto book = current_book_path(current);
    if (!book) return pubcore::fail(book.error());
    // Saves never store more than the cap, so a larger file is not ours.
    auto read = read_whole_file(annots_path(*book), kMaxAnnotationBytes);
    // A missing sidecar is no failure: it answers an empty optional, meaning no annotations yet.
    if (read.missing) return std::optional<std::string>();
    if (!read.bytes) return pubcore::fail("주석을 읽지 못했습니다: " + read.error);
    if (!is_valid_utf8(*read.bytes)) return pubcore::fail("주석을 읽지 못했습니다: stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(*read.bytes));
}

pubcore::Result<std::optional<std::string>> annots_set_aside(CurrentBook& current) {
    auto book = current_book_path(current);
    if (!book) return pubcore::fail(book.error());
    const std::string from = annots_path(*book);
    constexpr int kMaxTries = 1000;
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::string to = unreadable_annots_path(*book, n);
        // Never over an earlier one: that is someone's text too.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return std::optional<std::string>(to.substr(to.find_last_of('/') + 1));
        // ENOENT means there is no sidecar to move; EEXIST means that numbered name is taken, so
        // the next n is tried.
        if (errno == ENOENT) return std::optional<std::string>();
        if (errno != EEXIST) return pubcore::fail(std::string("주석 파일을 옮기지 못했습니다: ") + std::strerror(errno));
    }
    return pubcore::fail("주석 파일을 옮기지 못했습니다: too many unreadable copies");
}

pubcore::Status annots_save(const std::string& json, CurrentBook& current) {
    auto book = current_book_path(current);
    if (!book) return pubcore::fail(book.error());
    const std::string path = annots_path(*book);
    // An empty list, even with blanks around it such as " []\n", removes the file instead of
    // writing it, and an already absent file counts as success.
    if (trim_blanks(json) == "[]") {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return pubcore::fail(std::string("주석 삭제 실패: ") + std::strerror(errno));
        return pubcore::ok_status();
    }
    // The message rounds down to whole megabytes: 13,000,000 bytes shows as 12MB.
    if (json.size() > kMaxAnnotationBytes)
        return pubcore::fail("주석 파일이 너무 큽니다(" + std::to_string(json.size() / 1048576) + "MB, 상한 " +
                             std::to_string(kMaxAnnotationBytes / 1048576) + "MB). 이미지를 줄여 주세요.");
    auto written = write_via_rename(path, path + ".part", json, true);
    if (!written) return pubcore::fail("주석 저장 실패: " + room_fault_in_words(written.error()));
    return pubcore::ok_status();
}

}  // namespace brindal
