/*
 * Loads a voice folder into an Engine and turns text into one WAV buffer. synthesize cuts the text
 * into chunks, prepares each, and has plan_chunk predict each chunk's sample count with the
 * duration predictor; with the total known it reserves the WAV once. render_chunk then runs the
 * text encoder, kDenoiseSteps vector-estimator runs starting from noise, and the vocoder, and
 * synthesize appends the samples with silence between chunks. Every model run goes through
 * run_step, which checks the stop signal around it.
 */
#include "supertonic/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "supertonic/rng.h"
#include "supertonic/text_prep.h"
#include "supertonic/unicode.h"

namespace brindal::supertonic {

namespace fs = std::filesystem;

pubcore::Result<Engine> load_engine(const fs::path& folder) {
    auto config = read_config(folder / "tts.json");
    if (!config) return pubcore::fail(config.error());
    // Both factors are checked here because render_chunk divides by their product to turn samples
    // into latent frames.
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
    // Each slot pairs a model file with the session member it fills; the first file that fails to
    // load ends the whole load.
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

namespace {

// A chunk holds at most 300 characters, a few tens of seconds of speech. A
// predicted length beyond this is a broken model, not speech; refusing it
// keeps the latent and the samples bounded.
constexpr float kMaxChunkSeconds = 600.0f;

// One model run of a synthesis; one told to stop ends before the run, or
// during it (the runtime then answers an error of its own).
pubcore::Result<Outputs> run_step(Engine& engine, OrtSession* session, const std::string& model,
                                  const std::vector<NamedInput>& inputs, const StopSignal* stop) {
    // Checked before the run, so no model run begins once stop was asked for.
    if (stop && stop->stopped()) return pubcore::fail(kSynthesisStopped);
    auto out = run(session, model, inputs, &engine.ort_time, stop ? stop->run_options() : nullptr);
    // A run that failed while stop was set is reported as kSynthesisStopped, not with the
    // runtime's own message.
    if (!out && stop && stop->stopped()) return pubcore::fail(kSynthesisStopped);
    return out;
}

// The style's two tensors, built once per synthesis.
struct StyleTensors {
    ValuePtr ttl;
    ValuePtr dp;
};

pubcore::Result<StyleTensors> style_tensors(Engine& engine, const std::string& style_file) {
    // A style file is read from disk once and kept in engine.styles; only its tensors are rebuilt
    // on each call.
    auto it = engine.styles.find(style_file);
    if (it == engine.styles.end()) {
        auto style = read_style(engine.folder / style_file);
        if (!style) return pubcore::fail(style.error());  // nothing cached: the next call reads it again
        it = engine.styles.emplace(style_file, std::move(*style)).first;
    }
    const Style& style = it->second;
    auto shape3 = [](const StyleComponent& c) { return std::vector<int64_t>(c.dims.begin(), c.dims.end()); };
    auto ttl = tensor_f32("style_ttl", shape3(style.ttl), style.ttl.values);
    if (!ttl) return pubcore::fail(ttl.error());
    auto dp = tensor_f32("style_dp", shape3(style.dp), style.dp.values);
    if (!dp) return pubcore::fail(dp.error());
    return StyleTensors{std::move(*ttl), std::move(*dp)};
}

// A chunk whose length has been predicted.
struct ChunkPlan {
    ValuePtr text_ids;
    ValuePtr text_mask;
    bool speaks = false;   // the predicted length is a positive number
    uint64_t wav_len = 0;  // samples wanted
};

pubcore::Result<ChunkPlan> plan_chunk(Engine& engine, const std::string& prepared, const StyleTensors& style,
                                      float speed, const StopSignal* stop) {
    std::vector<int64_t> ids;
    // Each code point indexes the indexer table; one past its end becomes id -1. With a table of
    // 1000 entries, "é" (233) takes indexer[233] while U+4E00 (19968) becomes -1.
    for (char32_t c : utf8_to_u32(prepared))
        ids.push_back(c < engine.indexer.size() ? engine.indexer[c] : -1);
    const auto n = static_cast<int64_t>(ids.size());

    ChunkPlan plan;
    auto text_ids = tensor_i64("text_ids", {1, n}, ids);
    if (!text_ids) return pubcore::fail(text_ids.error());
    plan.text_ids = std::move(*text_ids);
    // An all-ones mask of shape [1, 1, n]: every token of the chunk counts.
    auto text_mask = filled_tensor_f32("text_mask", {1, 1, n}, 1.0f);
    if (!text_mask) return pubcore::fail(text_mask.error());
    plan.text_mask = std::move(*text_mask);

    auto dp_out = run_step(engine, engine.duration_predictor.get(), "duration_predictor",
                           {{"text_ids", plan.text_ids.get()}, {"style_dp", style.dp.get()}, {"text_mask", plan.text_mask.get()}},
                           stop);
    if (!dp_out) return pubcore::fail(dp_out.error());
    auto duration = float_output(*dp_out, "duration");
    if (!duration) return pubcore::fail(duration.error());
    if (duration->count == 0) return pubcore::fail("duration output is empty");
    // The duration is read as seconds and divided by speed: a predicted 3.0 at speed 1.25 gives
    // 2.4 s.
    const float d = duration->data[0] / speed;
    // A NaN, infinite, zero or negative length leaves speaks false, so synthesize skips the chunk
    // without failing.
    if (!std::isfinite(d) || !(d > 0.0f)) return plan;
    if (d > kMaxChunkSeconds)
        return pubcore::fail("duration: predicted length " + std::to_string(d) + " s is out of range");
    plan.speaks = true;
    // Truncated to whole samples: 2.4 s at 44100 Hz gives 105840.
    plan.wav_len = static_cast<uint64_t>(d * static_cast<float>(engine.sample_rate));
    return plan;
}

// The samples of one chunk where the vocoder left them.
struct ChunkAudio {
    Outputs outputs;  // owns the samples
    const float* samples = nullptr;
    size_t count = 0;
};

pubcore::Result<ChunkAudio> render_chunk(Engine& engine, const ChunkPlan& plan, const StyleTensors& style,
                                         const StopSignal* stop) {
    // Text encoding; its output is fed on to the denoiser as it is.
    auto te_out = run_step(engine, engine.text_encoder.get(), "text_encoder",
                           {{"text_ids", plan.text_ids.get()}, {"style_ttl", style.ttl.get()}, {"text_mask", plan.text_mask.get()}},
                           stop);
    if (!te_out) return pubcore::fail(te_out.error());
    auto emb = float_output(*te_out, "text_emb");
    if (!emb) return pubcore::fail(emb.error());

    // Lengths.
    const uint64_t per_latent = engine.base_chunk_size * engine.chunk_compress_factor;
    // Ceiling division to latent frames. With base_chunk_size 512 and factor 6, per_latent is 3072
    // and 105840 samples need (105840 + 3071) / 3072 = 35 frames; a wav_len of 0 still gets one
    // frame.
    uint64_t latent_len = (plan.wav_len + per_latent - 1) / per_latent;
    if (latent_len < 1) latent_len = 1;
    const uint64_t channels = engine.latent_dim * engine.chunk_compress_factor;
    // Each factor is bounded before their product is tested, so the product cannot wrap (at most
    // 2^20 times 2^28) and the latent stays within 2^28 floats.
    if (channels == 0 || channels > (uint64_t{1} << 20) || latent_len > (uint64_t{1} << 28) ||
        channels * latent_len > (uint64_t{1} << 28))
        return pubcore::fail("latent of " + std::to_string(channels) + " x " + std::to_string(latent_len) +
                             " values is out of range");
    const std::vector<int64_t> latent_shape{1, static_cast<int64_t>(channels), static_cast<int64_t>(latent_len)};

    // Noise, drawn straight into the first latent.
    auto noise = new_tensor_f32("noisy_latent", latent_shape);
    if (!noise) return pubcore::fail(noise.error());
    Rng rng = Rng::seeded();
    // Every value of the first latent comes from rng.normal(); noise stays alive to the end, and
    // its count is the size every later latent must have.
    for (size_t i = 0; i < noise->count; ++i) noise->data[i] = rng.normal();
    auto latent_mask = filled_tensor_f32("latent_mask", {1, 1, latent_shape[2]}, 1.0f);
    if (!latent_mask) return pubcore::fail(latent_mask.error());
    auto total_step = tensor_f32("total_step", {1}, {static_cast<float>(kDenoiseSteps)});
    if (!total_step) return pubcore::fail(total_step.error());

    // Denoising: each run's output is the next run's input, without a copy
    // unless the model answers another shape than [1, C, L].
    const OrtValue* latent = noise->value.get();
    Outputs last;      // holds the latest denoised latent
    ValuePtr reshaped;  // or a copy of it under the latent's shape
    for (int step = 0; step < kDenoiseSteps; ++step) {
        auto current = tensor_f32("current_step", {1}, {static_cast<float>(step)});
        if (!current) return pubcore::fail(current.error());
        auto ve_out = run_step(engine, engine.vector_estimator.get(), "vector_estimator",
                               {{"noisy_latent", latent},
                                {"text_emb", emb->value},
                                {"style_ttl", style.ttl.get()},
                                {"latent_mask", latent_mask->get()},
                                {"text_mask", plan.text_mask.get()},
                                {"current_step", current->get()},
                                {"total_step", total_step->get()}},
                               stop);
        if (!ve_out) return pubcore::fail(ve_out.error());
        auto denoised = float_output(*ve_out, "denoised_latent");
        if (!denoised) return pubcore::fail(denoised.error());
        // The counts must match because the copy branch writes denoised->count floats into a
        // buffer of noise->count.
        if (denoised->count != noise->count)
            return pubcore::fail("denoised_latent: expected " + std::to_string(noise->count) + " values, got " +
                                 std::to_string(denoised->count));
        if (denoised->shape == latent_shape) {
            // latent now points into ve_out's value, which last keeps alive after the move below;
            // the older reshaped copy is no longer needed.
            latent = denoised->value;
            reshaped.reset();
        } else {
            auto copy = new_tensor_f32("noisy_latent", latent_shape);
            if (!copy) return pubcore::fail(copy.error());
            std::copy(denoised->data, denoised->data + denoised->count, copy->data);
            reshaped = std::move(copy->value);
            latent = reshaped.get();
        }
        last = std::move(*ve_out);  // the previous latent is released here
    }

    // Vocoding.
    auto voc_out = run_step(engine, engine.vocoder.get(), "vocoder", {{"latent", latent}}, stop);
    if (!voc_out) return pubcore::fail(voc_out.error());
    auto wav = float_output(*voc_out, "wav_tts");
    if (!wav) return pubcore::fail(wav.error());
    ChunkAudio audio;
    audio.samples = wav->data;
    // At most plan.wav_len samples are kept: the latent was rounded up to whole frames, so 35
    // frames of 3072 cover 107520 samples where 105840 were wanted.
    audio.count = static_cast<size_t>(std::min<uint64_t>(wav->count, plan.wav_len));
    // audio.outputs keeps alive the vocoder output that samples points into.
    audio.outputs = std::move(*voc_out);
    return audio;
}

}  // namespace

pubcore::Result<pubcore::Bytes> synthesize(Engine& engine, const std::string& text, const std::string& tag,
                                           const std::string& style_file, float speed, const StopSignal* stop) {
    // Chunk size limit in characters: 120 for the "ko" and "ja" tags, 300 otherwise.
    const size_t limit = (tag == "ko" || tag == "ja") ? 120 : 300;
    // 0.3 s of silence: 13230 samples at 44100 Hz.
    const size_t silence = static_cast<size_t>(static_cast<float>(engine.sample_rate) * 0.3f);

    // Every chunk's length first.
    std::vector<ChunkPlan> plans;
    std::optional<StyleTensors> style;
    for (const auto& chunk : chunk_text(text, limit)) {
        auto prepared = preprocess_text(chunk, tag);
        if (!prepared) return pubcore::fail(prepared.error());
        // The style is read at the first chunk, so a text with no chunks never reads it; style
        // then stays empty, but with no plans the render loop never dereferences it.
        if (!style) {
            auto s = style_tensors(engine, style_file);
            if (!s) return pubcore::fail(s.error());
            style = std::move(*s);
        }
        auto plan = plan_chunk(engine, *prepared, *style, speed, stop);
        if (!plan) return pubcore::fail(plan.error());
        plans.push_back(std::move(*plan));
    }

    // At most every chunk's wanted samples and the silences between them.
    uint64_t expected = 0;
    for (const auto& p : plans)
        if (p.speaks && p.wav_len) expected += (expected ? silence : 0) + p.wav_len;
    // The reserved size is capped at kMaxWavSamples; the checks below refuse anything longer.
    pubcore::Bytes wav = wav_start(engine.sample_rate, static_cast<size_t>(std::min<uint64_t>(expected, kMaxWavSamples)));

    for (const auto& plan : plans) {
        if (!plan.speaks) continue;
        auto audio = render_chunk(engine, plan, *style, stop);
        if (!audio) return pubcore::fail(audio.error());
        // A chunk with no samples, such as one whose wav_len truncated to 0, adds neither samples
        // nor silence.
        if (audio->count == 0) continue;
        const size_t have = wav_sample_count(wav);
        const size_t gap = have ? silence : 0;
        // Written as subtractions so nothing wraps: the gap is tested against the room left first,
        // and only then is it taken from that room.
        if (gap > kMaxWavSamples - have || audio->count > kMaxWavSamples - have - gap)
            return pubcore::fail("synthesized audio is too long for one WAV file");
        wav_append_silence(wav, gap);
        wav_append(wav, audio->samples, audio->count);
    }
    wav_finish(wav);
    return wav;
}

}  // namespace brindal::supertonic
