/*
 * Formats log lines with a local timestamp and appends them to a size-limited file, rotating it
 * into timestamped files and keeping only a bounded number of them. One process-wide logger,
 * guarded by a mutex, carries the clock and the file; open_log installs the file. Before open_log,
 * and always as well, lines go to stdout.
 */
#include "lib/app/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace brindal {

namespace fs = std::filesystem;

LocalTime system_local_time() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills a caller-owned tm, so concurrent calls do not share a buffer; tm_year
    // counts from 1900 and tm_mon from 0, hence the offsets.
    localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "INFO";
}

std::string format_log_line(const LocalTime& t, LogLevel level, std::string_view target,
                            std::string_view message) {
    // The line reads "[YYYY-MM-DD][hh:mm:ss][LEVEL][target] message" and ends with a newline.
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::string line = stamp;
    line += "[";
    line += level_name(level);
    line += "][";
    line += target;
    line += "] ";
    line += message;
    line += "\n";
    return line;
}

std::string rotation_stamp(const LocalTime& t) {
    // The fields are zero-padded, so sorting these names as text puts them in time order, which
    // rotate relies on.
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return stamp;
}

RotatingLogFile::RotatingLogFile(std::string folder, std::string stem, std::uint64_t limit, int keep,
                                 LocalClock clock)
    : folder_(std::move(folder)), stem_(std::move(stem)), limit_(limit), keep_(keep), clock_(std::move(clock)) {}

RotatingLogFile::~RotatingLogFile() {
    if (file_) std::fclose(file_);
}

std::string RotatingLogFile::current_path() const { return folder_ + "/" + stem_ + ".log"; }

pubcore::Status RotatingLogFile::open_current() {
    if (file_) return pubcore::ok_status();
    // Append mode keeps earlier lines; the size is then read from disk so a reopened file
    // continues its count, with 0 if it cannot be read.
    file_ = std::fopen(current_path().c_str(), "ab");
    if (!file_) return pubcore::fail("cannot open log file " + current_path() + ": " + std::strerror(errno));
    std::error_code ec;
    auto size = fs::file_size(current_path(), ec);
    size_ = ec ? 0 : size;
    return pubcore::ok_status();
}

pubcore::Status RotatingLogFile::rotate() {
    std::fclose(file_);
    file_ = nullptr;

    // Earlier rotated files, oldest first by their time text.
    std::string prefix = stem_ + "_";
    std::vector<std::string> stamps;
    std::error_code ec;
    // Only names of the form stem_<stamp>.log with a non-empty stamp are counted, so the current
    // stem.log and any .log.bak file are left alone.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".log"))
            stamps.push_back(name.substr(prefix.size(), name.size() - prefix.size() - 4));
    }
    std::sort(stamps.begin(), stamps.end());
    // After this, keep_ - 1 older files remain, and the one made below brings the count to keep_:
    // with keep_ 5 and six present, the two oldest go.
    size_t allowed = keep_ > 0 ? static_cast<size_t>(keep_ - 1) : 0;
    for (size_t i = 0; stamps.size() - i > allowed; ++i)
        fs::remove(folder_ + "/" + prefix + stamps[i] + ".log", ec);

    std::string target = folder_ + "/" + prefix + rotation_stamp(clock_()) + ".log";
    // A rotation within the same second would reuse the name, so the earlier file moves aside to
    // .bak first.
    if (fs::exists(target, ec)) fs::rename(target, target + ".bak", ec);
    fs::rename(current_path(), target, ec);
    if (ec) return pubcore::fail("cannot rotate log file: " + ec.message());
    return open_current();
}

pubcore::Status RotatingLogFile::write(std::string_view text) {
    if (auto s = open_current(); !s) return s;
    // Rotation happens only when the file already holds bytes, so a single line over the limit
    // still goes into an empty file: 999,990 bytes plus a 20-byte line rotates first.
    if (size_ > 0 && size_ + text.size() > limit_) {
        if (auto s = rotate(); !s) return s;
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        return pubcore::fail(std::string("cannot write log file: ") + std::strerror(errno));
    size_ += text.size();
    return pubcore::ok_status();
}

namespace {

struct Logger {
    std::mutex mutex;
    std::unique_ptr<RotatingLogFile> file;
    LocalClock clock = system_local_time;
};

Logger& logger() {
    // Allocated and never deleted, so code that logs while other statics are being destroyed still
    // finds it.
    static Logger* l = new Logger();  // lives to the end of the process
    return *l;
}

}  // namespace

pubcore::Status open_log(const std::string& folder, LocalClock clock) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return pubcore::fail("cannot create log folder " + folder + ": " + ec.message());
    auto& l = logger();
    std::lock_guard lock(l.mutex);
    l.clock = clock;
    // Replacing the file closes any previous one; each file is held to 1,000,000 bytes, with five
    // rotated files kept.
    l.file = std::make_unique<RotatingLogFile>(folder, "brindalvoke", 1'000'000, 5, clock);
    return pubcore::ok_status();
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
    // Levels whose enum value is above Info's are dropped before taking the lock.
    if (static_cast<int>(level) > static_cast<int>(LogLevel::Info)) return;
    auto& l = logger();
    std::lock_guard lock(l.mutex);
    std::string line = format_log_line(l.clock(), level, target, message);
    if (l.file) {
        // A log that cannot be written must not stop the program.
        (void)l.file->write(line);
    }
    // Still under the mutex, so lines from different threads do not interleave on stdout.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace brindal
