// Which synthesis the page still waits for. The page asks for one sentence
// at a time (and the next one ahead while it plays), so a request that comes
// after another means the page has dropped the one before: reading stopped,
// or started again at another rate or voice, or went on elsewhere. Only the
// newest request counts: an older one still waiting for the engine gives up
// when its turn comes, and one being synthesised is stopped, so that a
// dropped sentence never holds up the one asked for next.
#pragma once

#include <cstdint>
#include <mutex>

#include "supertonic/stop_signal.h"

namespace brindal::tts {

class SynthesisTurns {
public:
    // A request of this order has come in; the synthesis under way is
    // stopped when it is older.
    void arrive(std::uint64_t order);
    // A newer request has come in since.
    bool superseded(std::uint64_t order) const;
    // The synthesis of this order starts, stoppable through `signal`; false
    // (and nothing noted) when it is superseded already.
    bool start(std::uint64_t order, supertonic::StopSignal* signal);
    void finish(std::uint64_t order);

private:
    mutable std::mutex mutex_;
    std::uint64_t newest_ = 0;
    std::uint64_t running_order_ = 0;
    supertonic::StopSignal* running_ = nullptr;
};

}  // namespace brindal::tts
