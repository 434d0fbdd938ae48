/*
 * Shares one entry's inflated bytes between the thread that runs the inflation and any number of
 * readers. run appends each piece under the mutex, wakes blocked readers through the condition
 * variable, then calls the due callbacks outside the lock. At the end it records any error and
 * releases every remaining callback. Readers block in wait_for, register through when or
 * when_ended, or poll with state and copy. whole hands out the buffer only after a complete run
 * without error.
 */
#include "lib/serve/entry_inflation.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace brindal {

namespace {
// A waiter holding this count is due only when the inflation ends, never by bytes arriving.
constexpr uint64_t kEnd = std::numeric_limits<uint64_t>::max();
}

EntryInflation::EntryInflation(uint64_t size) : size_(size), bytes_(std::make_shared<pubcore::Bytes>()) {
    // Reserving the declared size up front keeps data() from moving as pieces are appended, as
    // long as the inflation stays within it.
    bytes_->reserve(static_cast<size_t>(size));
}

std::shared_ptr<EntryInflation> EntryInflation::of_bytes(std::shared_ptr<const pubcore::Bytes> bytes) {
    auto done = std::make_shared<EntryInflation>(0);
    // An ended inflation never writes to its buffer again, so the kept
    // (const) bytes can be its buffer.
    done->size_ = bytes->size();
    done->bytes_ = std::const_pointer_cast<pubcore::Bytes>(std::move(bytes));
    done->ended_ = true;
    return done;
}

void EntryInflation::run(const pubcore::ZipArchive& archive, const pubcore::ZipEntry& entry) {
    pubcore::Status st = pubcore::fail("the inflation did not run");
    try {
        st = archive.read_pieces(entry, [&](std::string_view piece) {
            {
                std::lock_guard lock(mutex_);
                bytes_->append(piece);
            }
            // Notifying after the lock is released lets woken readers take the mutex at once.
            // call_back(false) then releases each waiter whose byte count is now reached.
            grown_.notify_all();
            call_back(false);
            return true;
        });
    } catch (const std::exception& e) {
        st = pubcore::fail(std::string("cannot inflate entry '") + entry.name + "': " + e.what());
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // A failure with an empty text would look like success to readers testing error.empty(),
        // so it gets a text of its own.
        if (!st) error_ = st.error().empty() ? std::string("inflation failed") : st.error();
    }
    grown_.notify_all();
    // With ending set, every remaining waiter is due, whatever it asked for and whether the run
    // failed.
    call_back(true);
}

EntryInflation::State EntryInflation::state() const {
    std::lock_guard lock(mutex_);
    return State{bytes_->size(), ended_, error_};
}

EntryInflation::State EntryInflation::wait_for(uint64_t count) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. A count already reached, such as 0, returns
    // at once.
    grown_.wait(lock, [&] { return ended_ || bytes_->size() >= count; });
    return State{bytes_->size(), ended_, error_};
}

void EntryInflation::add_waiter(uint64_t count, std::function<void()> ready) {
    {
        std::lock_guard lock(mutex_);
        // The check and the push share one lock, so a waiter cannot slip in just after call_back
        // has drained the list and then be missed.
        bool now = ended_ || (count != kEnd && bytes_->size() >= count);
        if (!now) {
            waiters_.push_back(Waiter{count, std::move(ready)});
            return;
        }
    }
    ready();
}

void EntryInflation::when(uint64_t count, std::function<void()> ready) { add_waiter(count, std::move(ready)); }

void EntryInflation::when_ended(std::function<void()> ready) { add_waiter(kEnd, std::move(ready)); }

void EntryInflation::call_back(bool ending) {
    std::vector<Waiter> due;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) return;
        const uint64_t filled = bytes_->size();
        // partition moves the waiters still waiting to the front, so [keep, end) is exactly the
        // due ones, moved out before the erase. They run with the mutex released, so a callback
        // may call state, copy or when without deadlocking on the non-recursive mutex.
        auto keep = std::partition(waiters_.begin(), waiters_.end(), [&](const Waiter& w) {
            return !(ending || (w.count != kEnd && filled >= w.count));
        });
        due.assign(std::make_move_iterator(keep), std::make_move_iterator(waiters_.end()));
        waiters_.erase(keep, waiters_.end());
    }
    for (auto& w : due) w.ready();
}

size_t EntryInflation::copy(uint64_t offset, char* out, size_t n) const {
    std::lock_guard lock(mutex_);
    const uint64_t filled = bytes_->size();
    // An offset at or past the filled bytes copies nothing. The reader must wait for more before
    // asking again.
    if (offset >= filled) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, filled - offset));
    std::memcpy(out, bytes_->data() + offset, count);
    return count;
}

std::shared_ptr<const pubcore::Bytes> EntryInflation::whole() const {
    std::lock_guard lock(mutex_);
    // Also null when the run ended short of the declared size. For example, a 100-byte entry that
    // stopped at 90 bytes without an error yields null.
    if (!ended_ || !error_.empty() || bytes_->size() != size_) return nullptr;
    return bytes_;
}

}  // namespace brindal
