// Telling the reader that a write failed for want of room, in words, and
// checking whether a folder can take a write of some size. The page keeps
// its reading marks in the web view's storage, which drops a write it cannot
// make without a word: the page asks here whether the folder that storage
// lives in has room, and keeps a mark in hand until it has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pubcore/result.h"

namespace brindal {

// A Korean sentence for a system error that means no room (a full disk, a
// quota reached); nothing for any other error.
std::optional<std::string> no_room_text(int err);

// A system error's text (strerror's) as the reader is told it: no_room_text's
// sentence for no room, else the text unchanged.
std::string room_fault_in_words(const std::string& system_text);

// Writes `bytes` bytes to a scratch file in `folder` (the nearest folder of
// it that exists) and removes it. The error is no_room_text's sentence, or
// "저장 폴더에 쓰지 못했습니다: " and the system's text.
pubcore::Status check_room(const std::string& folder, std::uint64_t bytes);

// The folder the web view keeps its storage in.
std::string web_view_data_folder(const std::string& data_folder);

void register_disk_room_command();

}  // namespace brindal
