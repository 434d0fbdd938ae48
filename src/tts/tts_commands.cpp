/*
 * Binds each read-aloud command name to a lambda that reads its arguments from the call, calls the
 * matching tts function and turns the result into an Answer: JSON for the list, null for install
 * and remove, raw WAV bytes for synthesis. The lambdas capture references to the members of the
 * TtsState passed in, so that state must outlive them; tts_state gives one that lasts until the
 * process ends.
 */
#include "tts/tts_commands.h"

#include "lib/app/command_api.h"
#include "tts/synthesize_command.h"
#include "tts/install.h"
#include "tts/voice_list.h"

namespace brindal {

namespace {

pubcore::Result<Answer> from_status(const pubcore::Status& s) {
    if (!s) return pubcore::fail(s.error());
    return Answer{Json(nullptr)};
}

}  // namespace

// A function-local static, built on the first call; every later call returns the same object.
TtsState& tts_state() {
    static TtsState state;
    return state;
}

void register_tts_commands(TtsState& state) {
    auto& cache = state.cache;
    auto& installs = state.installs;
    auto& syntheses = state.syntheses;
    set_command_body("tts_list_voices", [&installs](const CommandCall&) -> pubcore::Result<Answer> {
        auto list = tts::list_voices(installs);
        if (!list) return pubcore::fail(list.error());
        return Answer{std::move(*list)};
    });
    set_command_body("tts_install_voice", [&cache, &installs](const CommandCall& call) -> pubcore::Result<Answer> {
        auto id = call.args.at("id").get<std::string>();
        auto entry = tts::find_voice(id);
        if (!entry) return pubcore::fail(entry.error());
        auto settings = tts::app_catalog_settings();
        if (!settings) return pubcore::fail(settings.error());
        return from_status(tts::install_blocking(**entry, *settings, installs, cache, call.emit));
    });
    set_command_body("tts_remove_voice", [&cache](const CommandCall& call) -> pubcore::Result<Answer> {
        return from_status(tts::remove_voice(call.args.at("id").get<std::string>(), cache));
    });
    set_command_body("tts_synthesize", [&cache, &syntheses](const CommandCall& call) -> pubcore::Result<Answer> {
        tts::SynthesisRequest request;
        request.id = call.args.at("id").get<std::string>();
        request.text = call.args.at("text").get<std::string>();
        request.speed = call.args.at("speed").get<float>();
        request.lang = call.args.at("lang").get<std::string>();
        // The call's order feeds the synthesis turns, so a later tts_synthesize call supersedes
        // this one.
        request.order = call.order;
        auto wav = tts::synthesize_wav(cache, request, &syntheses);
        if (!wav) return pubcore::fail(wav.error());
        return Answer{RawBytes{std::move(*wav)}};
    });
}

}  // namespace brindal
