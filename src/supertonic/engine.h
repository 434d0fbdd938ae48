// One loaded voice: its four ONNX Runtime sessions (duration predictor, text
// encoder, vector estimator, vocoder), the token indexer, the configuration
// numbers and the styles read so far. Not thread-safe: TtsCache serialises
// every use.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pubcore/result.h"
#include "supertonic/ort.h"
#include "supertonic/stop_signal.h"
#include "supertonic/wav.h"
#include "supertonic/voice_files.h"

namespace brindal::supertonic {

inline constexpr int kDenoiseSteps = 8;

struct Engine {
    std::filesystem::path folder;
    std::vector<int64_t> indexer;
    SessionPtr duration_predictor;
    SessionPtr text_encoder;
    SessionPtr vector_estimator;
    SessionPtr vocoder;
    std::map<std::string, Style> styles;
    uint64_t base_chunk_size = 0;
    uint64_t chunk_compress_factor = 0;
    uint64_t latent_dim = 0;
    uint32_t sample_rate = 0;
    // Time spent inside ONNX Runtime runs, for the benchmark.
    std::chrono::nanoseconds ort_time{0};
};

pubcore::Result<Engine> load_engine(const std::filesystem::path& folder);

// The WAV answer of the whole text (wav.h): the chunks' samples joined by
// 0.3 s of silence. Every chunk's length is predicted first, so the answer's
// buffer is reserved once; each chunk's samples then go from the vocoder's
// output straight into it. Told to stop through `stop`, it fails with
// kSynthesisStopped during the model run under way, or before the next.
pubcore::Result<pubcore::Bytes> synthesize(Engine& engine, const std::string& text, const std::string& tag,
                                           const std::string& style_file, float speed,
                                           const StopSignal* stop = nullptr);

}  // namespace brindal::supertonic
