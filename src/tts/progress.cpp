#include "tts/progress.h"

namespace brindal::tts {

Json progress_json(const std::string& id, const std::string& phase, uint64_t received, uint64_t total) {
    Json j = Json::object();
    j["id"] = id;
    j["phase"] = phase;
    j["received"] = received;
    j["total"] = total;
    return j;
}

void Reporter::tick(uint64_t count) {
    if (count < last + kProgressStep && count != total) return;
    last = count;
    if (!emit) return;
    try {
        emit(kProgressEvent, progress_json(id, phase, count, total));
    } catch (...) {
        // A page that cannot be told is no reason to stop the download.
    }
}

}  // namespace brindal::tts
