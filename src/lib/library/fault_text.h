// What a reader is told when a publication cannot be opened or read. A fault
// of the publication's own bytes (a damaged container, sizes that lie, a
// format or a method this reader does not know, an entry too large to be a
// chapter) stays however often it is tried, so it gets a sentence that says
// so; a fault of the system reading the file (the core's texts carry
// "(os error N)") may pass, and its text stays as it is, so the page shows
// its "try again later" sentence. The page shows a Korean text as it is.
#pragma once

#include <string>
#include <string_view>

namespace brindal {

inline constexpr const char* kDamagedPublication = "책 파일이 손상됐거나 지원하지 않는 형식이라 열 수 없습니다.";
inline constexpr const char* kBookFileGone =
    "책 파일이 옮겨졌거나 바뀌어 더 이상 읽을 수 없습니다. 서재에서 다시 골라 주세요.";

// The error names a failing system call, not the file's content.
bool is_system_fault(std::string_view error);

// kDamagedPublication for a fault of the publication itself, else the error.
std::string reader_text_for(std::string_view error);

}  // namespace brindal
