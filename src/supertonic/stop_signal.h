// Tells a synthesis under way, from another thread, to give up: the model
// run in progress is ended by ONNX Runtime and no further run starts. A
// synthesis nobody waits for any more then frees the engine at once instead
// of at its end.
#pragma once

#include <atomic>
#include <memory>

#include "pubcore/result.h"
#include "supertonic/ort.h"

namespace brindal::supertonic {

// The failure text of a synthesis that was stopped.
inline constexpr const char* kSynthesisStopped = "synthesis stopped";

class StopSignal {
public:
    // Fails with the runtime's text when it cannot make run options.
    static pubcore::Result<StopSignal> make();

    void stop();
    bool stopped() const { return stopped_->load(); }
    // The options every run of the synthesis is made with.
    OrtRunOptions* run_options() const { return options_.get(); }

private:
    explicit StopSignal(RunOptionsPtr options);
    RunOptionsPtr options_;
    std::unique_ptr<std::atomic<bool>> stopped_;
};

}  // namespace brindal::supertonic
