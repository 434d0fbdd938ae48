/*
 * Holds the one compiled-in voice list and two lookups over it. find_voice hands out pointers into
 * that list, and total_size gives the byte total that download progress counts against.
 */
#include "tts/catalog.h"

namespace brindal::tts {

const std::vector<CatalogEntry>& catalog() {
    // A function-local static is built once, on the first call, so every caller and every pointer
    // from find_voice refers to the same vector for the rest of the program.
    static const std::vector<CatalogEntry> kCatalog = {
        CatalogEntry{
            "supertonic3",
            "Supertonic 3 (F1)",
            {"ko-KR", "en-US"},
            "supertonic-3",
            "F1.json",
            {
                {"duration_predictor.onnx",
                 "/Supertone/supertonic-3/resolve/main/onnx/duration_predictor.onnx", 3700147},
                {"text_encoder.onnx", "/Supertone/supertonic-3/resolve/main/onnx/text_encoder.onnx",
                 36416150},
                {"vector_estimator.onnx",
                 "/Supertone/supertonic-3/resolve/main/onnx/vector_estimator.onnx", 256534781},
                {"vocoder.onnx", "/Supertone/supertonic-3/resolve/main/onnx/vocoder.onnx", 101424195},
                {"tts.json", "/Supertone/supertonic-3/resolve/main/onnx/tts.json", 8253},
                {"unicode_indexer.json",
                 "/Supertone/supertonic-3/resolve/main/onnx/unicode_indexer.json", 277676},
                {"F1.json", "/Supertone/supertonic-3/resolve/main/voice_styles/F1.json", 292046},
            },
            "OpenRAIL-M",
        },
    };
    return kCatalog;
}

pubcore::Result<const CatalogEntry*> find_voice(const std::string& id) {
    for (const auto& entry : catalog())
        if (entry.id == id) return &entry;
    return pubcore::fail("unknown voice id: " + id);
}

// For the single entry here the seven sizes add up to 398653248 bytes; this is a sum of catalogue
// sizes, not of what a download actually delivers.
uint64_t total_size(const CatalogEntry& entry) {
    uint64_t sum = 0;
    for (const auto& f : entry.files) sum += f.size;
    return sum;
}

}  // namespace brindal::tts
