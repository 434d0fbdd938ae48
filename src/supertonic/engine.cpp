#include "supertonic/engine.h"

#include <cmath>
#include <limits>

#include "supertonic/rng.h"
#include "tts/text_prep.h"
#include "tts/unicode.h"

namespace brindal::supertonic {

namespace fs = std::filesystem;

namespace {

// A chunk holds at most 300 characters, a few tens of seconds of speech. A
// predicted length beyond this is a broken model, not speech; refusing it
// keeps the latent and the samples bounded.
constexpr float kMaxChunkSeconds = 600.0f;

// The WAV data size is a 32-bit field.
constexpr size_t kMaxSamples = (0xFFFFFFFFull - 36) / 2;

}  // namespace

pubcore::Result<Engine> load_engine(const fs::path& folder) {
    auto config = read_config(folder / "tts.json");
    if (!config) return pubcore::fail(config.error());
    if (config->base_chunk_size == 0)
        return pubcore::fail("tts.json: \"ae.base_chunk_size\" must be greater than 0");
    if (config->chunk_compress_factor == 0)
        return pubcore::fail("tts.json: \"ttl.chunk_compress_factor\" must be greater than 0");
    auto indexer = read_indexer(folder / "unicode_indexer.json");
    if (!indexer) return pubcore::fail(indexer.error());

    Engine e;
    e.folder = folder;
    e.indexer = std::move(*indexer);
    e.base_chunk_size = config->base_chunk_size;
    e.chunk_compress_factor = config->chunk_compress_factor;
    e.latent_dim = config->latent_dim;
    e.sample_rate = config->sample_rate;
    struct Slot {
        const char* file;
        SessionPtr* session;
    };
    for (Slot slot : {Slot{"duration_predictor.onnx", &e.duration_predictor},
                      Slot{"text_encoder.onnx", &e.text_encoder},
                      Slot{"vector_estimator.onnx", &e.vector_estimator},
                      Slot{"vocoder.onnx", &e.vocoder}}) {
        auto s = create_session(folder / slot.file);
        if (!s) return pubcore::fail(s.error());  // e's sessions are released with it
        *slot.session = std::move(*s);
    }
    return e;
}

pubcore::Result<std::vector<float>> synthesize(Engine& engine, const std::string& text,
                                               const std::string& tag, const std::string& style_file,
                                               float speed) {
    const size_t limit = (tag == "ko" || tag == "ja") ? 120 : 300;
    const size_t silence = static_cast<size_t>(static_cast<float>(engine.sample_rate) * 0.3f);
    std::vector<float> samples;
    for (const auto& chunk : tts::chunk_text(text, limit)) {
        auto part = infer_one(engine, chunk, tag, style_file, speed);
        if (!part) return pubcore::fail(part.error());
        if (part->empty()) continue;
        size_t add = part->size() + (samples.empty() ? 0 : silence);
        if (samples.size() + add > kMaxSamples)
            return pubcore::fail("synthesized audio is too long for one WAV file");
        if (!samples.empty()) samples.insert(samples.end(), silence, 0.0f);
        samples.insert(samples.end(), part->begin(), part->end());
    }
    return samples;
}

pubcore::Result<std::vector<float>> infer_one(Engine& engine, const std::string& chunk,
                                              const std::string& tag, const std::string& style_file,
                                              float speed) {
    auto prepared = tts::preprocess_text(chunk, tag);
    if (!prepared) return pubcore::fail(prepared.error());

    std::vector<int64_t> ids;
    for (char32_t c : tts::utf8_to_u32(*prepared))
        ids.push_back(c < engine.indexer.size() ? engine.indexer[c] : -1);
    const auto n = static_cast<int64_t>(ids.size());

    auto style_it = engine.styles.find(style_file);
    if (style_it == engine.styles.end()) {
        auto style = read_style(engine.folder / style_file);
        if (!style) return pubcore::fail(style.error());
        style_it = engine.styles.emplace(style_file, std::move(*style)).first;
    }
    const Style& style = style_it->second;
    auto shape3 = [](const StyleComponent& c) { return std::vector<int64_t>(c.dims.begin(), c.dims.end()); };

    auto text_ids = tensor_i64("text_ids", {1, n}, ids);
    if (!text_ids) return pubcore::fail(text_ids.error());
    auto text_mask = tensor_f32("text_mask", {1, 1, n}, std::vector<float>(ids.size(), 1.0f));
    if (!text_mask) return pubcore::fail(text_mask.error());
    auto style_ttl = tensor_f32("style_ttl", shape3(style.ttl), style.ttl.values);
    if (!style_ttl) return pubcore::fail(style_ttl.error());
    auto style_dp = tensor_f32("style_dp", shape3(style.dp), style.dp.values);
    if (!style_dp) return pubcore::fail(style_dp.error());

    // Duration.
    auto dp_out = run(engine.duration_predictor.get(), "duration_predictor",
                      {{"text_ids", text_ids->get()}, {"style_dp", style_dp->get()}, {"text_mask", text_mask->get()}},
                      &engine.ort_time);
    if (!dp_out) return pubcore::fail(dp_out.error());
    auto duration = float_output(*dp_out, "duration");
    if (!duration) return pubcore::fail(duration.error());
    if (duration->values.empty()) return pubcore::fail("duration output is empty");
    const float d = duration->values[0] / speed;
    if (!std::isfinite(d) || !(d > 0.0f)) return std::vector<float>{};
    if (d > kMaxChunkSeconds)
        return pubcore::fail("duration: predicted length " + std::to_string(d) + " s is out of range");

    // Text encoding.
    auto te_out = run(engine.text_encoder.get(), "text_encoder",
                      {{"text_ids", text_ids->get()}, {"style_ttl", style_ttl->get()}, {"text_mask", text_mask->get()}},
                      &engine.ort_time);
    if (!te_out) return pubcore::fail(te_out.error());
    auto emb = float_output(*te_out, "text_emb");
    if (!emb) return pubcore::fail(emb.error());
    auto text_emb = tensor_f32("text_emb", emb->shape, emb->values);
    if (!text_emb) return pubcore::fail(text_emb.error());

    // Lengths.
    const auto wav_len = static_cast<uint64_t>(d * static_cast<float>(engine.sample_rate));
    const uint64_t per_latent = engine.base_chunk_size * engine.chunk_compress_factor;
    uint64_t latent_len = (wav_len + per_latent - 1) / per_latent;
    if (latent_len < 1) latent_len = 1;
    const uint64_t channels = engine.latent_dim * engine.chunk_compress_factor;
    if (channels == 0 || channels > (uint64_t{1} << 20) || latent_len > (uint64_t{1} << 28) ||
        channels * latent_len > (uint64_t{1} << 28))
        return pubcore::fail("latent of " + std::to_string(channels) + " x " + std::to_string(latent_len) +
                             " values is out of range");
    const auto C = static_cast<int64_t>(channels);
    const auto L = static_cast<int64_t>(latent_len);

    // Noise.
    Rng rng = Rng::seeded();
    std::vector<float> latent(channels * latent_len);
    for (auto& v : latent) v = rng.normal();
    auto latent_mask = tensor_f32("latent_mask", {1, 1, L}, std::vector<float>(latent_len, 1.0f));
    if (!latent_mask) return pubcore::fail(latent_mask.error());
    auto total_step = tensor_f32("total_step", {1}, {static_cast<float>(kDenoiseSteps)});
    if (!total_step) return pubcore::fail(total_step.error());

    // Denoising.
    for (int step = 0; step < kDenoiseSteps; ++step) {
        auto noisy = tensor_f32("noisy_latent", {1, C, L}, latent);
        if (!noisy) return pubcore::fail(noisy.error());
        auto current = tensor_f32("current_step", {1}, {static_cast<float>(step)});
        if (!current) return pubcore::fail(current.error());
        auto ve_out = run(engine.vector_estimator.get(), "vector_estimator",
                          {{"noisy_latent", noisy->get()},
                           {"text_emb", text_emb->get()},
                           {"style_ttl", style_ttl->get()},
                           {"latent_mask", latent_mask->get()},
                           {"text_mask", text_mask->get()},
                           {"current_step", current->get()},
                           {"total_step", total_step->get()}},
                          &engine.ort_time);
        if (!ve_out) return pubcore::fail(ve_out.error());
        auto denoised = float_output(*ve_out, "denoised_latent");
        if (!denoised) return pubcore::fail(denoised.error());
        if (denoised->values.size() != latent.size())
            return pubcore::fail("denoised_latent: expected " + std::to_string(latent.size()) +
                                 " values, got " + std::to_string(denoised->values.size()));
        latent = std::move(denoised->values);
    }

    // Vocoding.
    auto final_latent = tensor_f32("latent", {1, C, L}, latent);
    if (!final_latent) return pubcore::fail(final_latent.error());
    auto voc_out = run(engine.vocoder.get(), "vocoder", {{"latent", final_latent->get()}}, &engine.ort_time);
    if (!voc_out) return pubcore::fail(voc_out.error());
    auto wav = float_output(*voc_out, "wav_tts");
    if (!wav) return pubcore::fail(wav.error());
    if (wav->values.size() > wav_len) wav->values.resize(wav_len);
    return std::move(wav->values);
}

}  // namespace brindal::supertonic
