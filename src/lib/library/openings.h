// The order of openings. Every command that opens a publication (open_epub,
// library_open, open_epub_url) begins with its place in the order the page
// asked for it, and makes its book current only while no opening asked for
// later has begun. The page drops the outcome of an opening that a later one
// superseded; so a download that finishes after the reader opened another
// book must not put its book behind the base URL while the page shows the
// other one. Such an opening fails with kSupersededOpening instead.
#pragma once

#include <cstdint>

#include "lib/app/app_state.h"
#include "lib/app/command_api.h"

namespace brindal {

inline constexpr const char* kSupersededOpening =
    "이 책을 여는 사이에 다른 책이 열려 이 책으로 바꾸지 않았습니다.";

void begin_opening(CurrentBook& current, std::uint64_t order);

// True while no opening later than `order` has begun.
bool still_latest(CurrentBook& current, std::uint64_t order);

// Puts the book in place when `order` is still the latest opening; answers
// whether it did.
bool make_current_if_latest(CurrentBook& current, std::uint64_t order, pubcore::Book book);

// Passes events on only while `order` is still the latest opening, so the
// progress of a superseded download does not reach the page.
EmitEvent emit_while_latest(CurrentBook& current, std::uint64_t order, EmitEvent emit);

}  // namespace brindal
