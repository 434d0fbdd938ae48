// One inflation of one compressed ZIP entry, shared by every request for the
// entry while it runs and read by each of them as it goes: a chapter that
// shows one large image three times inflates it once, and every answer
// passes bytes on as soon as they are there. The thread that starts the
// inflation runs it (never the main thread); the others wait for bytes, or
// are called back when they come.
//
// The bytes are kept in one buffer sized to the entry's declared size at
// the start (the inflation never passes that size), so it never moves while
// readers copy from it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pubcore/result.h"
#include "pubcore/zip.h"

namespace brindal {

class EntryInflation {
public:
    // An inflation of an entry of `size` bytes, not yet run.
    explicit EntryInflation(uint64_t size);
    // One that has ended, over bytes inflated before.
    static std::shared_ptr<EntryInflation> of_bytes(std::shared_ptr<const pubcore::Bytes> bytes);

    EntryInflation(const EntryInflation&) = delete;
    EntryInflation& operator=(const EntryInflation&) = delete;

    // The entry's declared size: what a successful inflation ends with.
    uint64_t size() const { return size_; }

    // Inflates the entry to its end, calling back the readers waiting on the
    // way. Run once, by the thread that made the inflation.
    void run(const pubcore::ZipArchive& archive, const pubcore::ZipEntry& entry);

    struct State {
        uint64_t filled = 0;  // bytes from the start that are there
        bool ended = false;
        std::string error;    // why it failed; empty while it runs and after a success
    };
    State state() const;
    // Blocks until `count` bytes are there or the inflation has ended.
    State wait_for(uint64_t count) const;
    // Calls `ready` once `count` bytes are there or the inflation has ended:
    // at once, on this thread, when that is so already, else on the
    // inflating thread (which holds no lock of this object meanwhile).
    void when(uint64_t count, std::function<void()> ready);
    // Calls `ready` once the inflation has ended, as `when` does.
    void when_ended(std::function<void()> ready);

    // Copies up to `n` of the bytes from `offset` that are there now;
    // answers how many it copied.
    size_t copy(uint64_t offset, char* out, size_t n) const;
    // The whole entry once the inflation has ended well; null before that
    // and after a failure.
    std::shared_ptr<const pubcore::Bytes> whole() const;

private:
    struct Waiter {
        uint64_t count;  // UINT64_MAX: the end
        std::function<void()> ready;
    };
    void add_waiter(uint64_t count, std::function<void()> ready);
    void call_back(bool ending);

    uint64_t size_;
    std::shared_ptr<pubcore::Bytes> bytes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable grown_;
    bool ended_ = false;
    std::string error_;
    std::vector<Waiter> waiters_;
};

}  // namespace brindal
