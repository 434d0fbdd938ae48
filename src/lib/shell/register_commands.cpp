#include "lib/shell/register_commands.h"

#include "lib/library/library_commands.h"
#include "lib/serve/serve_commands.h"
#include "lib/shell/deep_link_hook.h"
#include "lib/shell/file_dialogs.h"
#include "tts/tts_commands.h"

namespace brindal {

// One line per area: each area's header offers its own register function.
void register_commands(ManagedState& state) {
    register_library_commands(state.current_book, state.picked_paths, library_platform());
    register_serve_commands(state.current_book, state.last_inflated);
    register_link_commands(state);
    register_tts_commands(tts_state());
}

}  // namespace brindal
