/*
 * Pairs one set of run options with a flag; stop sets the flag, then has the runtime end runs
 * using those options.
 */
#include "supertonic/stop_signal.h"

namespace brindal::supertonic {

// The flag sits on the heap because std::atomic cannot be moved, and make must return the signal
// by value.
StopSignal::StopSignal(RunOptionsPtr options)
    : options_(std::move(options)), stopped_(std::make_unique<std::atomic<bool>>(false)) {}

pubcore::Result<StopSignal> StopSignal::make() {
    auto options = create_run_options();
    if (!options) return pubcore::fail(options.error());
    return StopSignal(std::move(*options));
}

void StopSignal::stop() {
    stopped_->store(true);
    terminate_runs(options_.get());
}

}  // namespace brindal::supertonic
