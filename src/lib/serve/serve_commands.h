// Registers the serving commands' bodies with the dispatcher: `audio_base`
// answers the loopback address the audio element plays the open
// publication's tracks from (audio_server.h).
#pragma once

#include "lib/app/app_state.h"
#include "lib/serve/last_inflated_entry.h"

namespace brindal {

void register_serve_commands(CurrentBook& current, LastInflatedEntry& kept);

}  // namespace brindal
