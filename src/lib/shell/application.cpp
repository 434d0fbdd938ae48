#include "lib/shell/application.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lib/app/app_dirs.h"
#include "lib/app/embedded_assets.h"
#include "lib/app/framework_context.h"
#include "lib/library/library_paths.h"
#include "lib/app/log.h"
#include "lib/app/paint_mode.h"
#include "lib/app/process_args.h"
#include "lib/app/size_arg.h"
#include "lib/app/startup_cleanup.h"
#include "lib/shell/launch_args.h"
#include "lib/shell/managed_state.h"
#include "lib/shell/register_commands.h"
#include "lib/shell/window.h"
#include "lib/shell/window_access.h"
#include "tts/staging.h"
#include "tts/tts_commands.h"

namespace brindal {

ManagedState& managed_state() {
    static ManagedState* state = new ManagedState();  // lives to the end of the process
    return *state;
}

namespace {

bool g_automation = false;
bool g_set_up = false;

[[noreturn]] void fail_start(const std::string& text) {
    std::fprintf(stderr, "error while running brindalvoke application: %s\n", text.c_str());
    std::exit(101);
}

std::vector<std::string> arguments_of(GApplicationCommandLine* line) {
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    return args;
}

// The set-up hook: the window, unfinished downloads and voice installs
// cleared, "--size", then the starts handed to the deep-link listener.
pubcore::Status set_up(GtkApplication* app) {
    gdk_set_program_class(std::string(bundle_identifier()).c_str());
    if (auto s = create_main_window(app, managed_state(), WindowOptions{g_automation}); !s) return s;
    if (auto books = books_dir()) remove_part_files(*books);
    // A voice reinstall cut short is finished or undone before anyone asks
    // for the voice; checking a recovered voice's files may take a moment, so
    // the window does not wait for it.
    std::thread([] { (void)tts::settle_voices(tts_state().installs); }).detach();
    if (auto size = size_arg(); size && main_window()) {
        if (auto s = set_inner_size(size->first, size->second); !s) return s;
    }
    return pubcore::ok_status();
}

int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer) {
    std::vector<std::string> args = arguments_of(line);
    if (!g_application_command_line_get_is_remote(line)) {
        if (!g_set_up) {
            g_set_up = true;
            if (auto s = set_up(GTK_APPLICATION(app)); !s) fail_start(s.error());
        }
        deliver_launch(std::move(args), true);
        return 0;
    }
    // A second start: bring the window to the front; its arguments go to the
    // deep-link listener, and the second process ends.
    std::string joined;
    for (size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? " " : "") + args[i];
    log_info(kAppLogTarget, "두 번째 실행 인수 전달: [" + joined + "]");
    if (GtkWindow* w = main_window()) gtk_window_present(w);
    deliver_launch(std::move(args), false);
    return 0;
}

// The application's context is constant data; the check that the page is
// really embedded runs on a thread with a large stack, as the page table may
// grow big.
void* check_context(void* result) {
    *static_cast<bool*>(result) = find_embedded_asset("/index.html") != nullptr && !product_name().empty();
    return nullptr;
}

void build_context() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    pthread_t thread;
    bool ok = false;
    int rc = pthread_create(&thread, &attr, check_context, &ok);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!ok) {
        std::fprintf(stderr, "failed to create the generated context: the embedded page has no index.html\n");
        std::exit(101);
    }
}

}  // namespace

int run(int argc, char** argv) {
    // Before any web process starts: it inherits the environment.
    if (prefer_cpu_painting([](const char* name) { return g_getenv(name); }, has_render_node()))
        g_setenv(kCpuPaintingVariable, "1", FALSE);
    set_process_args(std::vector<std::string>(argv, argv + argc));
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) g_automation = true;

    if (auto dirs = app_dirs()) {
        if (auto s = open_log(dirs->log); !s) std::fprintf(stderr, "%s\n", s.error().c_str());
    }
    (void)managed_state();
    register_commands(managed_state());
    build_context();

    // Under automation every start is its own instance, so test sessions do
    // not meet each other (or a running reader).
    // The window's name and class (WM_CLASS on X11) and the GApplication id
    // (the Wayland app id) are all the identifier, which also names the
    // desktop file, so desktops pair the window with its launcher and icon.
    // The class is set in the set-up hook: GTK's start-up resets it.
    const std::string identifier(bundle_identifier());
    g_set_prgname(identifier.c_str());
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    if (g_automation) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    GtkApplication* app = gtk_application_new(identifier.c_str(), flags);
    g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    if (status != 0) fail_start("the application ended with status " + std::to_string(status));
    return 0;
}

}  // namespace brindal
