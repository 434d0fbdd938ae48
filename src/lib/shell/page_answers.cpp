/*
 * Sends raw answer bytes to the page through a shared-memory region and a user message to the
 * web-process extension. use_page_extension sets the extension folder on the web context, and
 * without it no offer goes out. offer_answer_to_page fills a region and sends its descriptor with
 * the ticket, size and region number. on_page_reply then frees the region and, when the extension
 * took the bytes, drops the answer pending for the scheme fetch.
 */
#include "lib/shell/page_answers.h"

#include <gio/gunixfdlist.h>

#include <filesystem>

#include "lib/app/answer_regions.h"
#include "lib/app/log.h"
#include "lib/app/pending_answers.h"
#include "lib/shell/bridge.h"
#include "lib/shell/window_access.h"

namespace brindal {

namespace {

constexpr const char* kAnswerMessage = "brindalvoke-answer";
constexpr const char* kExtensionFile = "libbrindalvoke-page.so";
// The extension's folder relative to the program's own: beside it in the
// build tree; in an installed copy, the program's private library folder
// (set by the build, relative so that any prefix or staging folder works).
constexpr const char* kBuildTreeFolder = "web-extensions";
constexpr const char* kInstalledFolder = BRINDALVOKE_INSTALLED_EXTENSIONS;

// Set only when use_page_extension found the extension file. Until then every offer is refused.
bool g_extension_set = false;
// Set once the page has answered that no extension handles the message.
bool g_no_extension = false;

AnswerRegions& regions() {
    // Never deleted, so replies that arrive late still find the regions.
    static auto* r = new AnswerRegions();  // lives to the end of the process
    return *r;
}

// What a reply needs in order to release the region and drop the ticket's pending answer.
struct InFlight {
    std::string ticket;
    std::size_t slot;
    std::size_t size;
};

void on_page_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* sent = static_cast<InFlight*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Released whatever the outcome, since the extension copies the bytes before replying.
    release_region(regions(), sent->slot, sent->size);
    bool taken = false;
    if (reply) {
        GVariant* params = webkit_user_message_get_parameters(reply);
        // Only a boolean true counts as taken. Anything else leaves the answer for the scheme
        // fetch.
        taken = params && g_variant_is_of_type(params, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(params);
        g_object_unref(reply);
    } else {
        // An unhandled message means no extension answered, so every later offer is refused.
        if (g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
            g_no_extension = true;
            log_warn(kAppLogTarget, "페이지 확장이 없어 응답 바이트를 주소로 가져가게 합니다");
        }
        g_clear_error(&error);
    }
    // Taken: the scheme's copy is no longer wanted.
    if (taken) (void)take_answer(pending_answers(), sent->ticket, AnswerClock::now());
    delete sent;
}

}  // namespace

void use_page_extension(WebKitWebContext* context) {
    std::error_code ec;
    // The program's own path. If it cannot be read, no folder is set and every answer goes through
    // the scheme.
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    std::string looked;
    // The build-tree folder is tried before the installed one, and the first that holds the file
    // wins.
    for (const char* relative : {kBuildTreeFolder, kInstalledFolder}) {
        auto folder = (program.parent_path() / relative).lexically_normal();
        if (std::filesystem::exists(folder / kExtensionFile, ec)) {
            webkit_web_context_set_web_extensions_directory(context, folder.c_str());
            g_extension_set = true;
            return;
        }
        looked += (looked.empty() ? "" : ", ") + (folder / kExtensionFile).string();
    }
    log_warn(kAppLogTarget, "페이지 확장이 없음: " + looked);
}

bool offer_answer_to_page(const std::string& ticket, std::string_view bytes) {
    WebKitWebView* view = main_web_view();
    if (!g_extension_set || g_no_extension || bytes.empty() || !view || !on_app_origin(view)) return false;
    auto filled = fill_region(regions(), bytes);
    if (!filled) {
        log_warn(kAppLogTarget, "응답 공유 메모리를 만들지 못함: " + filled.error());
        return false;
    }
    GUnixFDList* fds = g_unix_fd_list_new();
    if (g_unix_fd_list_append(fds, filled->region->page_fd, nullptr) < 0) {
        g_object_unref(fds);
        // Releases the slot with the same size the region was filled with.
        release_region(regions(), filled->slot, bytes.size());
        return false;
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        kAnswerMessage, g_variant_new("(stt)", ticket.c_str(), static_cast<guint64>(bytes.size()), filled->region->number), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(view, message, nullptr, on_page_reply,
                                         new InFlight{ticket, filled->slot, bytes.size()});
    return true;
}

}  // namespace brindal
