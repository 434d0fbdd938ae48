/*
 * Holds the newest request order and the running synthesis's stop signal behind one mutex, so
 * arrive stops an older run and start refuses one already overtaken.
 */
#include "tts/synthesis_turns.h"

namespace brindal::tts {

void SynthesisTurns::arrive(std::uint64_t order) {
    std::lock_guard lock(mutex_);
    if (order > newest_) newest_ = order;
    if (running_ && running_order_ < newest_) running_->stop();
}

bool SynthesisTurns::superseded(std::uint64_t order) const {
    std::lock_guard lock(mutex_);
    return order < newest_;
}

bool SynthesisTurns::start(std::uint64_t order, supertonic::StopSignal* signal) {
    std::lock_guard lock(mutex_);
    if (order < newest_) return false;
    running_ = signal;
    running_order_ = order;
    return true;
}

void SynthesisTurns::finish(std::uint64_t order) {
    std::lock_guard lock(mutex_);
    // Comparing orders keeps an older synthesis that ends late from clearing the signal of a newer
    // one.
    if (running_ && running_order_ == order) running_ = nullptr;
}

}  // namespace brindal::tts
