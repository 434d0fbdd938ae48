/*
 * Validates a request (known voice, at most kMaxSynthesisChars characters, speed clamped), then
 * synthesises under the TtsCache lock, reusing the cached engine when it holds the same voice
 * folder and loading a new one otherwise. With SynthesisTurns, the request first announces its
 * order, checks again once it holds the lock, and registers its stop signal before synthesis, so a
 * newer request can cut it short. A failure after that signal was stopped is answered as
 * kSynthesisSuperseded.
 */
#include "tts/synthesize_command.h"

#include <algorithm>
#include <cmath>

#include "tts/catalog.h"
#include "supertonic/text_prep.h"
#include "tts/voices_dir.h"

namespace brindal::tts {

namespace {

// Characters of a UTF-8 text (the argument came as a JSON string, so it is valid UTF-8).
std::size_t char_count(const std::string& text) {
    // Counts each byte that is not a continuation byte (10xxxxxx): "é" is the two bytes 0xC3 0xA9
    // and counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

float effective_speed(float speed) {
    if (!std::isfinite(speed)) return 1.0f;
    return std::clamp(speed, 0.5f, 2.0f);
}

pubcore::Result<pubcore::Bytes> synthesize_wav(supertonic::TtsCache& cache, const SynthesisRequest& request,
                                               SynthesisTurns* turns) {
    auto entry = find_voice(request.id);
    if (!entry) return pubcore::fail(entry.error());
    if (const std::size_t n = char_count(request.text); n > kMaxSynthesisChars)
        return pubcore::fail("text too long to synthesize: " + std::to_string(n) + " characters, at most " +
                             std::to_string(kMaxSynthesisChars));
    const float speed = effective_speed(request.speed);
    // Announced before waiting on the cache lock, so an older synthesis holding that lock is
    // stopped and lets go of it.
    if (turns) turns->arrive(request.order);

    auto held = cache.lock();
    if (!held) return pubcore::fail(held.error());
    if (turns && turns->superseded(request.order)) return pubcore::fail(kSynthesisSuperseded);
    auto& slot = **held;
    // The old engine is dropped before loading, so a failed load leaves the slot empty rather than
    // holding another voice.
    if (!slot || slot->folder != (*entry)->folder) {
        slot.reset();
        auto voices = voices_dir();
        if (!voices) return pubcore::fail(voices.error());
        auto folder = *voices / (*entry)->folder;
        if (!voice_installed(folder, **entry)) return pubcore::fail("voice not installed: " + request.id);
        auto engine = supertonic::load_engine(folder);
        if (!engine) return pubcore::fail(engine.error());
        slot.emplace(supertonic::CachedEngine{(*entry)->folder, std::move(*engine)});
    }
    supertonic::Engine& engine = slot->engine;
    auto signal = supertonic::StopSignal::make();
    if (!signal) return pubcore::fail(signal.error());
    if (turns && !turns->start(request.order, &*signal)) return pubcore::fail(kSynthesisSuperseded);
    // The answer's buffer is the one the engine wrote the samples into.
    auto wav = supertonic::synthesize(engine, request.text, supertonic::lang_tag(request.lang), (*entry)->style_file,
                                      speed, &*signal);
    if (turns) turns->finish(request.order);
    if (!wav && signal->stopped()) return pubcore::fail(kSynthesisSuperseded);
    return wav;
}

}  // namespace brindal::tts
