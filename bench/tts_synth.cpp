// Speech synthesis: the time spent outside ONNX Runtime per second of audio.
//
// Runs the body of tts_synthesize (catalogue look-up, the cached engine,
// text preparation, tensors, noise, and the WAV answer) on a stand-in voice
// of the real voice's sizes (44.1 kHz, 144 latent channels, 3,072 samples per
// latent frame), generated here with /usr/bin/python3 and python3-onnx. Its
// models cost next to nothing, so what is left outside ONNX Runtime is the
// engine's own work. Printed beside it, from the same runs: the time inside
// ONNX Runtime and the ratio. Goal: at most 0.5 ms per second of audio
// outside ONNX Runtime.
//
// With BRINDALVOKE_VOICE_DIR naming a real installed voice folder it also
// runs that voice once per sentence and prints the real-time factor.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tts/synthesize_command.h"
#include "supertonic/wav.h"
#include "tts/voices_dir.h"

namespace fs = std::filesystem;
using namespace brindal::supertonic;
using brindal::tts::SynthesisRequest;
using brindal::tts::synthesize_wav;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGoalMsPerAudioSecond = 0.5;

struct Sentence {
    const char* label;
    const char* lang;
    std::string text;
};

std::vector<Sentence> sentences() {
    std::string long_ko;
    for (int i = 0; i < 6; ++i) long_ko += "오늘은 도서관에서 오래된 책을 펼쳐 조용히 읽었습니다, ";
    const std::string moby =
        "Some years ago, never mind how long precisely, having little or no money in my purse, "
        "and nothing particular to interest me on shore, I thought I would sail about a little "
        "and see the watery part of the world. It is a way I have of driving off the spleen, "
        "and regulating the circulation. Whenever I find myself growing grim about the mouth; "
        "whenever it is a damp, drizzly November in my soul; whenever I find myself involuntarily "
        "pausing before coffin warehouses.";
    return {
        {"short", "en-US", "Call me Ishmael."},
        {"medium", "en-US", "It was the best of times, it was the worst of times, it was the age of wisdom."},
        {"long", "en-US", moby},
        {"ko", "ko-KR", "그는 창밖을 바라보며 “내일은 비가 올까?”라고 물었다."},
        {"ko long", "ko-KR", long_ko},
    };
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

Engine& cached_engine(TtsCache& cache) {
    auto held = cache.lock();
    return (**held)->engine;
}

struct Figures {
    double audio_s = 0, total_ms = 0, ort_ms = 0, outside_ms = 0;
};

// The median of the rounds: a busy machine preempts single runs.
bool measure(TtsCache& cache, const Sentence& s, int rounds, Figures& f) {
    std::vector<double> totals, orts, outsides;
    for (int i = 0; i < rounds; ++i) {
        cached_engine(cache).ort_time = std::chrono::nanoseconds{0};
        auto start = Clock::now();
        auto wav = synthesize_wav(cache, SynthesisRequest{"supertonic3", s.text, 1.0f, s.lang});
        auto took = Clock::now() - start;
        if (!wav) {
            std::fprintf(stderr, "synthesis failed: %s\n", wav.error().c_str());
            return false;
        }
        const Engine& engine = cached_engine(cache);
        auto inside = engine.ort_time;
        totals.push_back(ms(took));
        orts.push_back(ms(inside));
        outsides.push_back(ms(took - inside));
        f.audio_s = engine.sample_rate ? double(wav_sample_count(*wav)) / engine.sample_rate : 0;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    f.total_ms = median(totals);
    f.ort_ms = median(orts);
    f.outside_ms = median(outsides);
    return true;
}

int run(TtsCache& cache, bool real) {
    // The first call loads the engine; it is not part of the figures.
    auto t0 = Clock::now();
    auto first = synthesize_wav(cache, SynthesisRequest{"supertonic3", "", 1.0f, "en"});
    if (!first) {
        std::fprintf(stderr, "load failed: %s\n", first.error().c_str());
        return 1;
    }
    std::printf("%s voice: load %.1f ms\n", real ? "real" : "stand-in (44.1 kHz, 144 latent channels)",
                ms(Clock::now() - t0));
    std::printf("%-8s %7s %9s %9s %10s %12s %12s %9s%s\n", "sentence", "audio s", "total ms", "ORT ms",
                "outside ms", "ORT ms/s", "outside ms/s", "out/ORT", real ? "      RTF" : "");
    const int rounds = real ? 1 : 15;
    double worst = 0;
    for (const auto& s : sentences()) {
        Figures f;
        if (!measure(cache, s, rounds, f)) return 1;
        const double per_s_ort = f.audio_s > 0 ? f.ort_ms / f.audio_s : 0;
        const double per_s_out = f.audio_s > 0 ? f.outside_ms / f.audio_s : 0;
        std::printf("%-8s %7.2f %9.3f %9.3f %10.3f %12.4f %12.4f %9.3f", s.label, f.audio_s, f.total_ms, f.ort_ms,
                    f.outside_ms, per_s_ort, per_s_out, f.ort_ms > 0 ? f.outside_ms / f.ort_ms : 0);
        if (real && f.audio_s > 0) std::printf(" %8.3f", (f.total_ms / 1000.0) / f.audio_s);
        std::printf("\n");
        worst = std::max(worst, per_s_out);
    }
    if (!real)
        std::printf("outside ONNX Runtime: at most %.4f ms per second of audio (goal %.1f): %s\n", worst,
                    kGoalMsPerAudioSecond, worst <= kGoalMsPerAudioSecond ? "met" : "NOT met");
    return 0;
}

// Points the application's data folder at home and makes folder the
// installed "supertonic-3" voice there.
bool install_as_builtin(const fs::path& home, const fs::path& folder, bool link) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    auto voices = brindal::tts::voices_dir();
    if (!voices) return false;
    std::error_code ec;
    fs::create_directories(*voices, ec);
    fs::remove_all(*voices / "supertonic-3", ec);
    if (link)
        fs::create_directory_symlink(fs::absolute(folder), *voices / "supertonic-3", ec);
    else
        fs::rename(folder, *voices / "supertonic-3", ec);
    return !ec;
}

}  // namespace

int main() {
    auto home = fs::temp_directory_path() / ("brindal-bench-voice-" + std::to_string(::getpid()));
    std::string cmd = "/usr/bin/python3 '" SOURCE_DIR "/tests/tts/make_stand_in_voice.py' '" +
                      (home / "stand-in").string() + "' realistic";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot generate the stand-in voice (needs python3-onnx)\n");
        return 1;
    }
    int rc = 1;
    if (install_as_builtin(home, home / "stand-in", false)) {
        TtsCache cache;
        rc = run(cache, false);
    }
    if (const char* real = std::getenv("BRINDALVOKE_VOICE_DIR"); real && *real) {
        if (install_as_builtin(home, real, true)) {
            TtsCache cache;
            rc |= run(cache, true);
        }
    } else {
        std::printf("(set BRINDALVOKE_VOICE_DIR to a real voice folder for the real-time factor)\n");
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return rc;
}
