/*
 * Keeps the highest opening order begun so far in CurrentBook, always under its mutex.
 * begin_opening raises that mark, while still_latest, make_current_if_latest and emit_while_latest
 * compare an order against it.
 */
#include "lib/library/openings.h"

#include <algorithm>

#include "lib/library/book_file.h"

namespace brindal {

void begin_opening(CurrentBook& current, std::uint64_t order) {
    std::lock_guard lock(current.mutex);
    // max keeps the mark from moving back when an opening with an earlier order begins after a
    // later one.
    current.latest_opening = std::max(current.latest_opening, order);
}

bool still_latest(CurrentBook& current, std::uint64_t order) {
    std::lock_guard lock(current.mutex);
    // An equal order counts as latest, so the opening that set the mark still passes.
    return order >= current.latest_opening;
}

bool make_current_if_latest(CurrentBook& current, std::uint64_t order, pubcore::Book book) {
    auto file = file_identity(book.source.path);  // no file system call under the lock
    std::lock_guard lock(current.mutex);
    if (order < current.latest_opening) return false;
    current.book = std::move(book);
    // A file already gone again matches nothing, as no file has inode 0.
    current.file = file.value_or(FileIdentity{});
    return true;
}

EmitEvent emit_while_latest(CurrentBook& current, std::uint64_t order, EmitEvent emit) {
    if (!emit) return emit;
    return [&current, order, emit = std::move(emit)](const std::string& event, const Json& payload) {
        if (still_latest(current, order)) emit(event, payload);
    };
}

}  // namespace brindal
