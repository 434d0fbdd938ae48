// Helper of bench/tts_first_sound.mjs: times the body of tts_synthesize for
// one sentence on the voice installed under the given data folder, the same
// work the program does for the page, so the page's round trip can be split
// into synthesis and transfer.
//   tts_synth_once DATA_HOME TEXT LANG ROUNDS
// prints {"median_ms": ..., "bytes": ...} on one line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tts/synthesize_command.h"

using namespace brindal::supertonic;
using brindal::tts::SynthesisRequest;
using brindal::tts::synthesize_wav;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tts_synth_once DATA_HOME TEXT LANG ROUNDS\n");
        return 2;
    }
    setenv("XDG_DATA_HOME", argv[1], 1);
    const SynthesisRequest request{"supertonic3", argv[2], 1.0f, argv[3]};
    const int rounds = std::max(1, std::atoi(argv[4]));
    TtsCache cache;
    // The first synthesis loads the engine, as the program's first sentence does; not timed.
    auto first = synthesize_wav(cache, request);
    if (!first) {
        std::fprintf(stderr, "synthesis failed: %s\n", first.error().c_str());
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto wav = synthesize_wav(cache, request);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!wav) return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("{\"median_ms\": %.3f, \"bytes\": %zu}\n", ms[ms.size() / 2], first->size());
    return 0;
}
