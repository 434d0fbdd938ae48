#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "stand_in_voice.h"
#include "supertonic/rng.h"
#include "tts/synthesize_command.h"
#include "supertonic/wav.h"
#include "supertonic/text_prep.h"
#include "supertonic/unicode.h"

namespace fs = std::filesystem;
using brindal::tts::SynthesisRequest;
using brindal::tts::SynthesisTurns;
using brindal::tts::synthesize_wav;
using brindal::supertonic::TtsCache;
using ttstest::parse_wav;

namespace {

// The stand-in voice, generated once and copied into each test's home.
const fs::path& base_voice() {
    // The generator runs once per process, inside a function-local static initializer, so every
    // later call from any test only returns the path.
    static testsupport::TempDir dir;
    static bool made = [] {
        ttstest::make_stand_in_voice(dir / "voice");
        return true;
    }();
    (void)made;
    static fs::path p = dir / "voice";
    return p;
}

// Members are declared home then cache, so the cache is destroyed before the temporary home and
// its environment variables are restored.
class Synthesis : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home.voices());
        // Requests use the id "supertonic3", but the copy goes into the folder "supertonic-3";
        // removing a file from that folder makes the voice count as not installed.
        fs::copy(base_voice(), voice(), fs::copy_options::recursive);
    }
    fs::path voice() const { return home.voices() / "supertonic-3"; }
    // The whole folder is regenerated with the variant rather than patched. Tests evict first
    // whenever an engine may already be cached, so that the next call loads the new models.
    void use_variant(const std::string& variant) {
        fs::remove_all(voice());
        ttstest::make_stand_in_voice(voice(), variant);
    }
    pubcore::Result<pubcore::Bytes> say(const std::string& text, float speed = 1.0f,
                                        const std::string& lang = "en-US") {
        // These requests carry no turn number and no SynthesisTurns, so nothing sent through say
        // can be superseded.
        return synthesize_wav(cache, SynthesisRequest{"supertonic3", text, speed, lang});
    }
    // Empties the cached engine while holding the lock, so the next synthesis loads the models
    // from disk again.
    void evict() {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        (*held)->reset();
    }
    // A failed lock reads as not cached, and so does a held but empty slot.
    bool cached() {
        auto held = cache.lock();
        return held.ok() && (*held)->has_value();
    }

    ttstest::TempHome home;
    TtsCache cache;
};

// "<en>Hi.</en>" has 12 characters: duration 12/64 s, 192 samples wanted, the
// vocoder gives 8 x 12 values of 0.8 each.
TEST_F(Synthesis, AnswersTheWavOfTheStandInModels) {
    auto r = say("Hi");
    ASSERT_TRUE(r.ok()) << r.error();
    auto wav = parse_wav(*r);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sample_rate, 1024u);
    EXPECT_EQ(wav.byte_rate, 2048u);
    EXPECT_EQ(wav.block_align, 2);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.samples.size(), 96u);
    EXPECT_EQ(wav.data_size, 192u);
    // Each 0.8 becomes 0.8 × 32767 = 26213.6, truncated to 26213, and the 96 samples take 192 data
    // bytes.
    for (auto s : wav.samples) ASSERT_EQ(s, 26213);
    // A successful call leaves the loaded engine in the cache.
    EXPECT_TRUE(cached());
}

TEST_F(Synthesis, SpeedIsClampedAndNonFiniteMeansOne) {
    // n = 12: speed 2 wants 96 samples (L = 6, 48 values); speed 0.5 wants
    // 384 (L = 24, 192 values); speed 1 gives 96.
    struct Case {
        float speed;
        size_t samples;
    };
    // Speeds above 2 act as 2 and speeds below 0.5 act as 0.5, so 5 matches 2 and 0.1 matches 0.5;
    // NaN and both infinities fall back to 1.
    for (Case c : {Case{2.0f, 48}, Case{5.0f, 48}, Case{0.5f, 192}, Case{0.1f, 192}, Case{1.0f, 96},
                   Case{std::numeric_limits<float>::quiet_NaN(), 96},
                   Case{std::numeric_limits<float>::infinity(), 96},
                   Case{-std::numeric_limits<float>::infinity(), 96}}) {
        auto r = say("Hi", c.speed);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(parse_wav(*r).samples.size(), c.samples) << c.speed;
    }
}

// The text is 131 characters, more than the 120 allowed in a Korean chunk. It is cut at the blank
// into 100 and 30 syllables, and each part is synthesised on its own.
TEST_F(Synthesis, KoreanChunksAreJoinedByExactlyPointThreeSecondsOfSilence) {
    std::string first, second;
    for (int i = 0; i < 100; ++i) first += "가";
    for (int i = 0; i < 30; ++i) second += "가";
    // Jamo: 200 + "." + tags = 210 characters, then 60 + 1 + 9 = 70.
    auto r = say(first + " " + second, 1.0f, "ko-KR");
    ASSERT_TRUE(r.ok()) << r.error();
    auto wav = parse_wav(*r);
    ASSERT_TRUE(wav.valid);
    // At 8 values a character, 210 gives 1680 and 70 gives 560; the gap is 0.3 × 1024 = 307.2
    // samples, truncated to 307.
    ASSERT_EQ(wav.samples.size(), 1680u + 307u + 560u);
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        bool silent = i >= 1680 && i < 1680 + 307;
        ASSERT_EQ(wav.samples[i], silent ? 0 : 26213) << i;
    }
}

// The real voice's sizes (44.1 kHz, 144 latent channels, 3,072 samples per
// latent frame): two chunks of speech tens of seconds long, written straight
// from the vocoder's output into the answer, with the 13,230 zeros between.
TEST_F(Synthesis, AtTheRealVoicesSizesTheAnswerIsExact) {
    // The realistic variant runs at 44100 Hz and 0.0625 s a character. The expected lengths are
    // recomputed here with the same chunk_text and preprocess_text the engine uses, truncating
    // seconds × 44100 the same way.
    use_variant("realistic");
    std::string text;
    for (int i = 0; i < 6; ++i) text += "오늘은 도서관에서 오래된 책을 펼쳐 조용히 읽었습니다, ";
    std::vector<size_t> wanted;
    for (const auto& chunk : brindal::supertonic::chunk_text(text, 120)) {
        auto prepared = brindal::supertonic::preprocess_text(chunk, "ko");
        ASSERT_TRUE(prepared.ok());
        const float seconds = static_cast<float>(brindal::supertonic::utf8_to_u32(*prepared).size()) * 0.0625f;
        wanted.push_back(static_cast<size_t>(seconds * 44100.0f));
    }
    ASSERT_EQ(wanted.size(), 2u);
    auto r = say(text, 1.0f, "ko-KR");
    ASSERT_TRUE(r.ok()) << r.error();
    auto wav = parse_wav(*r);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sample_rate, 44100u);
    // The gap is 0.3 × 44100 = 13230 samples of silence, placed only between the two chunks.
    ASSERT_EQ(wav.samples.size(), wanted[0] + 13230 + wanted[1]);
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        const bool silent = i >= wanted[0] && i < wanted[0] + 13230;
        ASSERT_EQ(wav.samples[i], silent ? 0 : 26213) << i;
    }
}

TEST_F(Synthesis, NothingToSayAnswersTheHeaderAlone) {
    // Only blanks are given, so the answer is a bare 44-byte WAV header with a zero data size.
    auto blanks = say(std::string(301, ' '));
    ASSERT_TRUE(blanks.ok()) << blanks.error();
    EXPECT_EQ(blanks->size(), 44u);
    EXPECT_EQ(parse_wav(*blanks).data_size, 0u);
    EXPECT_TRUE(cached());  // the engine was loaded even though nothing ran

    // A duration model that answers a negative or NaN length gives an empty but valid WAV rather
    // than an error.
    for (const char* variant : {"duration-negative", "duration-nan"}) {
        evict();
        use_variant(variant);
        auto r = say("");
        ASSERT_TRUE(r.ok()) << variant << ": " << r.error();
        EXPECT_EQ(r->size(), 44u) << variant;
        EXPECT_TRUE(parse_wav(*r).valid);
    }
}

TEST_F(Synthesis, UnknownIdAndMissingFilesFailWithoutCaching) {
    // Voice ids are matched case-sensitively, so the capitalised id is refused as unknown.
    auto r = synthesize_wav(cache, SynthesisRequest{"Supertonic3", "Hi", 1.0f, "en"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unknown voice id: Supertonic3");

    // Removing one style file is enough for the voice to count as not installed, and the failed
    // call leaves nothing cached.
    fs::remove(voice() / "F1.json");
    r = say("Hi");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "voice not installed: supertonic3");
    EXPECT_FALSE(cached());
}

// Each broken tts.json makes loading fail, so nothing is cached and the following call reads the
// file afresh; restoring the good text then succeeds.
TEST_F(Synthesis, ConfigurationErrorsNameTheFileAndTheNextCallTriesAgain) {
    const auto config = voice() / "tts.json";
    const std::string good = testsupport::read_file(config);
    struct Case {
        std::string text, expected;
    };
    for (const Case& c : {
             Case{R"({"ae": {"sample_rate": 1024, "base_chunk_size": 8}})", "missing field `ttl`"},
             Case{R"({"ae": {"sample_rate": 1024, "base_chunk_size": 0}, "ttl": {"chunk_compress_factor": 2, "latent_dim": 4}})",
                  "base_chunk_size"},
             Case{R"({"ae": {"sample_rate": 1024, "base_chunk_size": 8}, "ttl": {"chunk_compress_factor": 0, "latent_dim": 4}})",
                  "chunk_compress_factor"},
             Case{R"({"ae": {"sample_rate": -1, "base_chunk_size": 8}, "ttl": {"chunk_compress_factor": 2, "latent_dim": 4}})",
                  "expected u32"},
             Case{R"({"ae": [], "ttl": {}})", "expected struct RawAe"},
             Case{"{not json", config.string() + ": "},
         }) {
        testsupport::write_file(config, c.text);
        auto r = say("Hi");
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << r.error();
        // Parse and type errors start with the full path and ": ", while the two zero-value checks
        // only mention tts.json somewhere in the message.
        if (c.expected != "base_chunk_size" && c.expected != "chunk_compress_factor")
            EXPECT_EQ(r.error().rfind(config.string() + ": ", 0), 0u) << r.error();
        else
            EXPECT_NE(r.error().find("tts.json"), std::string::npos) << r.error();
        EXPECT_FALSE(cached());
    }
    testsupport::write_file(config, good);
    EXPECT_TRUE(say("Hi").ok());
}

// Here the engine loads and stays cached, but the style file is read on every call. A broken style
// fails only that call, and the restored file is picked up by the next call without evicting.
TEST_F(Synthesis, StyleErrorsAreReportedAndTheFileIsReadAgain) {
    const auto style = voice() / "F1.json";
    const std::string good = testsupport::read_file(style);
    struct Case {
        std::string text, expected;
    };
    for (const Case& c : {
             Case{R"({"style_ttl": {"dims": [1, 256], "data": [[[0.5]]]}, "style_dp": {"dims": [1, 1, 1], "data": [[[1]]]}})",
                  "voice style dims must be rank 3, got [1, 256]"},
             Case{R"({"style_ttl": {"dims": [1, 2, 4], "data": [[[1, 2, 3, 4], [5, 6, 7]]]}, "style_dp": {"dims": [1, 1, 1], "data": [[[1]]]}})",
                  "voice style data length 7 does not match dims [1, 2, 4]"},
             Case{R"({"style_ttl": {"dims": [1, 1, 1], "data": [[[1]]]}})", style.string() + ": missing field `style_dp`"},
             Case{R"({"style_ttl": {"dims": [1, 1, 1], "data": [[1]]}, "style_dp": {"dims": [1, 1, 1], "data": [[[1]]]}})",
                  style.string() + ": invalid type"},
         }) {
        testsupport::write_file(style, c.text);
        auto r = say("Hi");
        ASSERT_FALSE(r.ok()) << c.text;
        // Errors about dims and data shapes start with their own message, while parse errors start
        // with the style file's path.
        EXPECT_EQ(r.error().substr(0, c.expected.size()), c.expected);
        EXPECT_TRUE(cached());  // a failed synthesis keeps the engine
    }
    testsupport::write_file(style, good);
    auto r = say("Hi");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(parse_wav(*r).samples.size(), 96u);
}

// Each case evicts before switching variant so that the faulty models are really loaded. A blank
// request afterwards must still take the lock and answer a header.
TEST_F(Synthesis, ModelFaultsNameTheModelOrOutputAndLeaveTheCacheUsable) {
    struct Case {
        std::string variant, prefix;
    };
    for (const Case& c : {Case{"vocoder-renamed-output", "wav_tts: "}, Case{"vocoder-int64-output", "wav_tts: "},
                          Case{"duration-empty", "duration output is empty"}}) {
        evict();
        use_variant(c.variant);
        auto r = say("Hi");
        ASSERT_FALSE(r.ok()) << c.variant;
        EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
        // The lock is not broken and the engine still answers.
        auto again = say(std::string(301, ' '));
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->size(), 44u);
    }
    evict();
    // An unreadable vocoder file fails at load time with its file name first, and the cache stays
    // empty.
    testsupport::write_file(voice() / "vocoder.onnx", "not a model");
    auto r = say("Hi");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("vocoder.onnx: ", 0), 0u) << r.error();
    EXPECT_FALSE(cached());
}

// Both threads share the fixture's cache. Results are written through captured references and read
// only after both joins.
TEST_F(Synthesis, TwoSynthesesAtOnceBothSucceed) {
    pubcore::Result<pubcore::Bytes> a = pubcore::fail("not run"), b = pubcore::fail("not run");
    std::thread t1([&] { a = say("Hello there"); });
    std::thread t2([&] { b = say("Hi"); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_TRUE(parse_wav(*a).valid);
    EXPECT_EQ(parse_wav(*b).samples.size(), 96u);
}

// A sentence is at most 160 characters; far longer texts are refused before
// the engine is touched, counted in characters, not bytes.
TEST_F(Synthesis, TextsPastTheBoundAreRefusedBeforeTheEngineIsLoaded) {
    auto repeat = [](const std::string& s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string name, text;
        bool accepted;
    };
    for (const Case& c : {Case{"1000 letters", repeat("a", 1000), true},
                          Case{"1000 syllables, 3000 bytes", repeat("가", 1000), true},
                          Case{"1001 letters", repeat("a", 1001), false},
                          Case{"3,000,000 letters", repeat("a", 3'000'000), false}}) {
        evict();
        // Refused cases pass "ko" to show the limit does not depend on the language. Each case
        // starts from an evicted cache, so an empty cache afterwards proves the engine was never
        // loaded.
        auto r = say(c.text, 1.0f, c.accepted ? "en" : "ko");
        EXPECT_EQ(r.ok(), c.accepted) << c.name << ": " << (r.ok() ? "accepted" : r.error());
        if (c.accepted) continue;
        // The count in the message is the whole text's length in characters, printed without digit
        // separators.
        const std::string count = c.text.size() == 1001 ? "1001" : "3000000";
        EXPECT_EQ(r.error(), "text too long to synthesize: " + count + " characters, at most 1000") << c.name;
        EXPECT_FALSE(cached()) << c.name;
    }
}

// The page wants only its newest request: an older one gives way, whether it
// still waits for the engine or is being synthesised, and the newer one is
// answered in full.
TEST_F(Synthesis, ARequestOlderThanTheNewestGivesWay) {
    // After arrive(5), request 3 is already older than the newest, so it is refused without
    // loading the engine.
    SynthesisTurns turns;
    turns.arrive(5);
    auto late = synthesize_wav(cache, SynthesisRequest{"supertonic3", "Hi", 1.0f, "en", 3}, &turns);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), brindal::tts::kSynthesisSuperseded);
    EXPECT_FALSE(cached()) << "the engine was loaded for a request nobody waits for";

    // Several chunks of slow speech, long enough for the newer request to come while it runs.
    use_variant("realistic slow");
    std::string text;
    for (int i = 0; i < 20; ++i) text += "오늘은 도서관에서 오래된 책을 펼쳐 조용히 읽었습니다, 창밖에는 비가 내렸고 ";
    // The text has to stay within the accepted length; otherwise it would be refused for size
    // rather than superseded.
    ASSERT_LE(brindal::supertonic::utf8_to_u32(text).size(), brindal::tts::kMaxSynthesisChars);
    pubcore::Result<pubcore::Bytes> older = pubcore::fail("not run"), newer = pubcore::fail("not run");
    // Whichever thread starts first, 7 is newer than 6, so only the Korean request may give way.
    std::thread first([&] { older = synthesize_wav(cache, SynthesisRequest{"supertonic3", text, 1.0f, "ko", 6}, &turns); });
    std::thread second([&] { newer = synthesize_wav(cache, SynthesisRequest{"supertonic3", "Hi", 1.0f, "en", 7}, &turns); });
    first.join();
    second.join();
    ASSERT_FALSE(older.ok());
    EXPECT_EQ(older.error(), brindal::tts::kSynthesisSuperseded);
    ASSERT_TRUE(newer.ok()) << newer.error();
    EXPECT_TRUE(parse_wav(*newer).valid);

    // Without turns (the benchmark, a caller of its own) nothing gives way.
    auto alone = synthesize_wav(cache, SynthesisRequest{"supertonic3", "Hi", 1.0f, "en", 1});
    // Turn 1 is older than 7, yet it succeeds because no SynthesisTurns was passed.
    EXPECT_TRUE(alone.ok()) << alone.error();
}

TEST_F(Synthesis, AStoppedSynthesisFailsAndTheEngineSpeaksOn) {
    ASSERT_TRUE(say("Hi").ok());
    // The lock stays held for the rest of the test, so the engine is driven directly instead of
    // through say.
    auto held = cache.lock();
    ASSERT_TRUE(held.ok());
    auto& engine = (**held)->engine;
    auto signal = brindal::supertonic::StopSignal::make();
    ASSERT_TRUE(signal.ok()) << signal.error();
    // A signal stopped before the call makes synthesize fail with kSynthesisStopped.
    signal->stop();
    auto stopped = brindal::supertonic::synthesize(engine, "Hello there", "en", "F1.json", 1.0f, &*signal);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), brindal::supertonic::kSynthesisStopped);
    // The stop state belongs to the signal, not the engine: a fresh signal lets the same engine
    // produce the usual 96 samples.
    auto fresh = brindal::supertonic::StopSignal::make();
    ASSERT_TRUE(fresh.ok());
    auto spoken = brindal::supertonic::synthesize(engine, "Hi", "en", "F1.json", 1.0f, &*fresh);
    ASSERT_TRUE(spoken.ok()) << spoken.error();
    EXPECT_EQ(parse_wav(*spoken).samples.size(), 96u);
}

TEST_F(Synthesis, AFailureEscapingTheHeldCacheBreaksItForLaterCalls) {
    try {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        // The exception unwinds through the held lock, which leaves the cache poisoned; the next
        // call then fails with that message instead of synthesising.
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    auto r = say("Hi");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST(Wav, SamplesAreClampedScaledAndTruncated) {
    using brindal::supertonic::pcm16;
    // pcm16 clamps to [-1, 1], scales by 32767 and truncates toward zero: 0.5 gives 16383.5, which
    // becomes 16383, and NaN gives 0.
    EXPECT_EQ(pcm16(1.5f), 32767);
    EXPECT_EQ(pcm16(-3.2f), -32767);
    EXPECT_EQ(pcm16(0.5f), 16383);
    EXPECT_EQ(pcm16(-0.5f), -16383);
    EXPECT_EQ(pcm16(std::nanf("")), 0);
    auto bytes = brindal::supertonic::wav_bytes({0.5f, -3.2f}, 44100);
    auto wav = parse_wav(bytes);
    ASSERT_TRUE(wav.valid);
    // The RIFF size is the file size minus 8: 44 + 4 − 8 = 40. The byte rate is 44100 × 2.
    EXPECT_EQ(wav.riff_size, 40u);
    EXPECT_EQ(wav.byte_rate, 88200u);
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{16383, -32767}));
    EXPECT_EQ(brindal::supertonic::wav_bytes({}, 44100).size(), 44u);
}

TEST(Rng, XorshiftStarFromAKnownState) {
    auto rng = brindal::supertonic::Rng::from_state(1);
    EXPECT_EQ(rng.next(), 0x47e4ce4b896cdd1dull);
    auto again = brindal::supertonic::Rng::from_state(1);
    EXPECT_FLOAT_EQ(again.uniform(), 0.2808350920677185f);
    // A zero state is replaced by a fixed nonzero constant, and the seeded state is odd.
    EXPECT_EQ(brindal::supertonic::Rng::from_state(0).state, 0x9E3779B97F4A7C15ull);
    auto seeded = brindal::supertonic::Rng::seeded();
    EXPECT_EQ(seeded.state & 1u, 1u);
    // Over 1000 draws, uniform values stay in (0, 1] and normal values stay finite.
    for (int i = 0; i < 1000; ++i) {
        float u = seeded.uniform();
        ASSERT_TRUE(u > 0.0f && u <= 1.0f);
        ASSERT_TRUE(std::isfinite(seeded.normal()));
    }
}

}  // namespace
