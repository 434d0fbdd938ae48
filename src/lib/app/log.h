// The program's log: one line per record, "[YYYY-MM-DD][HH:MM:SS][LEVEL][target]
// message", written to "brindalvoke.log" in the log folder and to standard
// output. Records above Info (Debug, Trace) are never produced.
//
// The file rotates when a write would take a non-empty file past 1,000,000
// bytes: it is renamed "brindalvoke_YYYY-MM-DD_HH-MM-SS.log" (an existing file
// of that name first becomes "<name>.bak") and at most 5 rotated files are
// kept. The clock is injectable so rotation can be tested.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "pubcore/result.h"

namespace brindal {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Every back-end module logs under its own target, named like a module path
// of the program's library "app_lib": the shell and the command surface use
// the library's own name, the other rooms their name beneath it.
inline constexpr std::string_view kAppLogTarget = "app_lib";
inline constexpr std::string_view kLibraryLogTarget = "app_lib::library";
inline constexpr std::string_view kServeLogTarget = "app_lib::serve";
inline constexpr std::string_view kNetLogTarget = "app_lib::net";

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
using LocalClock = std::function<LocalTime()>;
LocalTime system_local_time();

std::string_view level_name(LogLevel level);
// One whole line, ending in "\n".
std::string format_log_line(const LocalTime& time, LogLevel level, std::string_view target,
                            std::string_view message);
// "YYYY-MM-DD_HH-MM-SS", the time text of a rotated file's name.
std::string rotation_stamp(const LocalTime& time);

// The file target: appends text, rotating first when needed.
class RotatingLogFile {
public:
    RotatingLogFile(std::string folder, std::string stem = "brindalvoke",
                    std::uint64_t limit = 1'000'000, int keep = 5, LocalClock clock = system_local_time);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    pubcore::Status write(std::string_view text);
    std::string current_path() const;

private:
    pubcore::Status open_current();
    pubcore::Status rotate();

    std::string folder_, stem_;
    std::uint64_t limit_;
    int keep_;
    LocalClock clock_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

// Opens the program's log in `folder` (created if missing). Until it is
// opened, records go to standard output only.
pubcore::Status open_log(const std::string& folder, LocalClock clock = system_local_time);

void log_record(LogLevel level, std::string_view target, std::string_view message);
inline void log_error(std::string_view target, std::string_view message) {
    log_record(LogLevel::Error, target, message);
}
inline void log_warn(std::string_view target, std::string_view message) {
    log_record(LogLevel::Warn, target, message);
}
inline void log_info(std::string_view target, std::string_view message) {
    log_record(LogLevel::Info, target, message);
}

}  // namespace brindal
