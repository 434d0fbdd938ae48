// Speech synthesis timing. With the stand-in voice (generated here with
// /usr/bin/python3 and python3-onnx) the models cost next to nothing, so the
// figures show the engine's own work per sentence: text preparation, tensor
// building, noise, copies and WAV building, i.e. the time outside ONNX
// Runtime. With BRINDALVOKE_VOICE_DIR naming a real installed voice folder it
// also prints the real-time factor (synthesis time / audio length).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "supertonic/engine.h"
#include "supertonic/wav.h"
#include "tts/text_prep.h"
#include "tts/unicode.h"

namespace fs = std::filesystem;
using namespace brindal::supertonic;
using Clock = std::chrono::steady_clock;

namespace {

struct Sentence {
    const char* lang;
    std::string text;
};

std::vector<Sentence> sentences() {
    std::string long_ko;
    for (int i = 0; i < 6; ++i) long_ko += "오늘은 도서관에서 오래된 책을 펼쳐 조용히 읽었습니다, ";
    return {
        {"ko-KR", "안녕하세요. 만나서 반갑습니다."},
        {"ko-KR", "그는 창밖을 바라보며 “내일은 비가 올까?”라고 물었다."},
        {"ko-KR", long_ko},
        {"en-US", "Call me Ishmael."},
        {"en-US", "It was the best of times, it was the worst of times, it was the age of wisdom."},
        {"en-US", std::string(
                      "Some years ago, never mind how long precisely, having little or no money in my purse, "
                      "and nothing particular to interest me on shore, I thought I would sail about a little "
                      "and see the watery part of the world. It is a way I have of driving off the spleen.")},
    };
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

int run(const fs::path& folder, bool real) {
    auto t0 = Clock::now();
    auto engine = load_engine(folder);
    if (!engine) {
        std::fprintf(stderr, "load failed: %s\n", engine.error().c_str());
        return 1;
    }
    std::printf("%s voice: load %.1f ms\n", real ? "real" : "stand-in", ms(Clock::now() - t0));
    std::printf("%-6s %5s %10s %10s %12s %8s\n", "lang", "chars", "total ms", "ORT ms", "outside ms",
                real ? "RTF" : "");
    // The median of several rounds: a busy machine preempts single runs.
    const int rounds = real ? 1 : 21;
    for (const auto& s : sentences()) {
        std::vector<std::chrono::nanoseconds> totals, outside;
        size_t samples = 0;
        for (int i = 0; i < rounds; ++i) {
            engine->ort_time = std::chrono::nanoseconds{0};
            auto start = Clock::now();
            auto out = synthesize(*engine, s.text, brindal::tts::lang_tag(s.lang), "F1.json", 1.0f);
            if (!out) {
                std::fprintf(stderr, "synthesis failed: %s\n", out.error().c_str());
                return 1;
            }
            auto wav = wav_bytes(*out, engine->sample_rate);
            auto took = Clock::now() - start;
            totals.push_back(took);
            outside.push_back(took - engine->ort_time);
            samples = out->size();
            (void)wav;
        }
        std::sort(totals.begin(), totals.end());
        std::sort(outside.begin(), outside.end());
        auto total = totals[totals.size() / 2];
        auto out_median = outside[outside.size() / 2];
        auto prepared = brindal::tts::preprocess_text(s.text, brindal::tts::lang_tag(s.lang)).value();
        size_t chars = brindal::tts::utf8_to_u32(prepared).size();
        std::printf("%-6s %5zu %10.3f %10.3f %12.3f", s.lang, chars, ms(total), ms(total - out_median),
                    ms(out_median));
        if (real && engine->sample_rate)
            std::printf(" %8.3f", (ms(total) / 1000.0) / (double(samples) / engine->sample_rate));
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main() {
    auto dir = fs::temp_directory_path() / ("brindal-bench-voice-" + std::to_string(::getpid()));
    std::string cmd = "/usr/bin/python3 '" SOURCE_DIR "/tests/tts/make_stand_in_voice.py' '" + dir.string() + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot generate the stand-in voice (needs python3-onnx)\n");
        return 1;
    }
    int rc = run(dir, false);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (const char* real = std::getenv("BRINDALVOKE_VOICE_DIR"); real && *real) rc |= run(real, true);
    else std::printf("(set BRINDALVOKE_VOICE_DIR to a real voice folder for the real-time factor)\n");
    return rc;
}
