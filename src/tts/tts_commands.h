// Registers the bodies of the read-aloud commands: tts_list_voices,
// tts_install_voice, tts_remove_voice and tts_synthesize. The managed state
// they use (TtsCache, InstallLocks, the synthesis turns) is created empty at start-up and kept
// until the process ends.
#pragma once

#include "supertonic/tts_cache.h"
#include "tts/synthesis_turns.h"
#include "tts/voices_dir.h"

namespace brindal {

struct TtsState {
    supertonic::TtsCache cache;
    tts::InstallLocks installs;
    tts::SynthesisTurns syntheses;
};

// The process's one TtsState.
TtsState& tts_state();

void register_tts_commands(TtsState& state);

}  // namespace brindal
