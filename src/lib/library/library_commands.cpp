/*
 * Binds each library command name to a body that reads its arguments, runs the library,
 * annotation, picker or wipe function and turns the result into an Answer. Three adapters shape
 * the answer: a value becomes JSON, an optional string becomes a string or null, a status becomes
 * null; a failure passes its error text on unchanged. The bodies hold the CurrentBook and
 * PickedPaths by reference, so both must outlive the registrations.
 */
#include "lib/library/library_commands.h"

#include <unistd.h>

#include <cstdio>

#include "lib/library/annotations.h"
#include "lib/library/disk_room.h"
#include "lib/app/command_api.h"
#include "lib/library/library_ops.h"
#include "lib/app/log.h"
#include "lib/library/wipe.h"

namespace brindal {

namespace {

using pubcore::Result;

template <class T>
Result<Answer> answer(Result<T> r) {
    if (!r) return pubcore::fail(r.error());
    return Answer(Json(std::move(*r)));
}

Result<Answer> answer_optional(Result<std::optional<std::string>> r) {
    if (!r) return pubcore::fail(r.error());
    return Answer(*r ? Json(**r) : Json(nullptr));
}

Result<Answer> answer_status(pubcore::Status s) {
    if (!s) return pubcore::fail(s.error());
    return Answer(Json(nullptr));
}

// The fallback exit: streams are flushed first because _exit skips atexit handlers and static
// destructors.
void exit_now() {
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

std::vector<std::string> wipe_app_data(const LibraryPlatform& platform) {
    // The web view's stores are cleared before the folders are deleted and before the exit timer
    // starts.
    if (platform.clear_web_data) platform.clear_web_data();
    std::vector<std::string> deleted;
    // Without app folders nothing is deleted and the answer is an empty list.
    if (auto dirs = app_dirs()) deleted = wipe_paths(wipe_candidates(*dirs, app_identifier()), app_identifier());
    // A timer that cannot start is only logged; the deleted paths are still answered.
    if (!start_exit_timer(platform.exit_app ? platform.exit_app : exit_now))
        log_warn(kLibraryLogTarget, "wipe_app_data: exit timer could not start");
    return deleted;
}

void register_library_commands(CurrentBook& current, PickedPaths& picked, LibraryPlatform platform) {
    set_command_body("open_epub", [&current, &picked](const CommandCall& c) {
        // The call's order goes with the opening, so a later open_epub or library_open can
        // supersede this one.
        return answer(open_epub(c.args.at("path").get<std::string>(), current, picked, c.order));
    });
    set_command_body("library_list", [&current](const CommandCall&) -> Result<Answer> {
        auto entries = library_list(current);
        if (!entries) return pubcore::fail(entries.error());
        Json list = Json::array();
        for (const auto& e : *entries) list.push_back(to_json(e));
        return Answer(std::move(list));
    });
    set_command_body("library_open", [&current](const CommandCall& c) {
        return answer(library_open(c.args.at("file").get<std::string>(), current, c.order));
    });
    set_command_body("library_remove", [&current](const CommandCall& c) {
        return answer_status(library_remove(c.args.at("file").get<std::string>(), current));
    });
    set_command_body("annots_load", [&current](const CommandCall&) { return answer_optional(annots_load(current)); });
    set_command_body("annots_save", [&current](const CommandCall& c) {
        return answer_status(annots_save(c.args.at("json").get<std::string>(), current));
    });
    set_command_body("annots_set_aside",
                     [&current](const CommandCall&) { return answer_optional(annots_set_aside(current)); });
    register_disk_room_command();
    // The picker function is copied into the body; the platform value itself is not kept here.
    set_command_body("pick_publication", [&picked, pick = platform.pick_file](const CommandCall& c) {
        return answer_optional(pick_publication(c.args.at("extensions").get<std::vector<std::string>>(), picked, pick));
    });
    set_command_body("pick_image", [pick = platform.pick_file](const CommandCall&) {
        return answer_optional(pick_image(pick));
    });
    // Captured by value: the wipe still has the platform's functions after
    // register_library_commands returns.
    set_command_body("wipe_app_data", [platform](const CommandCall&) -> Result<Answer> {
        Json list = Json::array();
        for (const auto& p : wipe_app_data(platform)) list.push_back(p);
        return Answer(std::move(list));
    });
}

}  // namespace brindal
