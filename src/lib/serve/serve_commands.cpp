/*
 * Registers the "audio_base" command body, which asks audio_base for the address using the current
 * book and the kept inflation. Any failure is wrapped together with audio_base's own error text.
 */
#include "lib/serve/serve_commands.h"

#include "lib/app/command_api.h"
#include "lib/serve/audio_server.h"

namespace brindal {

void register_serve_commands(CurrentBook& current, LastInflatedEntry& kept) {
    // The lambda captures references, so current and kept must outlive every later call of this
    // command.
    set_command_body("audio_base", [&current, &kept](const CommandCall&) -> pubcore::Result<Answer> {
        auto base = audio_base(current, kept);
        if (!base) return pubcore::fail("소리를 내보낼 주소를 열지 못했습니다: " + base.error());
        return Answer(Json(*base));
    });
}

}  // namespace brindal
