// A mutex around a value that is marked broken when a failure (an exception)
// escapes while it is held. Later callers get the poisoned text instead of a
// value that may be half-changed. Used for the read-aloud managed state.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "pubcore/result.h"

namespace brindal::supertonic {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class PoisonLock {
public:
    class Held {
    public:
        Held(Held&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class PoisonLock;
        explicit Held(PoisonLock& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        PoisonLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // The held value, or kPoisonedLock when an earlier holder failed inside.
    pubcore::Result<Held> lock() {
        Held held(*this);
        if (poisoned_) return pubcore::fail(kPoisonedLock);
        return Held(std::move(held));
    }

    bool poisoned() {
        std::lock_guard<std::mutex> g(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace brindal::supertonic
