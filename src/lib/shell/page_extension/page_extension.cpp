// The program's extension of the web process: it hands the bytes of raw
// answers to the application's page without the custom scheme, whose bodies
// cross to the web process in 8 KiB pieces, one main-loop turn each.
//
// The window sends each raw answer as the message "brindalvoke-answer" with
// (ticket, size, region number) and one read-only descriptor of the shared
// memory region that holds it.
// The extension copies the bytes at once into an ArrayBuffer of the page
// (the window reuses the region as soon as it has the reply) and keeps it
// under the ticket until the
// page asks for them with __brindalvokeAnswerBytes(ticket, callback); the
// callback gets an ArrayBuffer, or null when the bytes could not be taken
// (the page then reads them from the scheme as before).
//
// Only the main frame of app://localhost gets the function; the frames of a
// publication are another origin and cannot reach it, and an answer that
// arrives while the page is elsewhere is refused.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kAppPrefix = "app://localhost/";
constexpr const char* kAnswerMessage = "brindalvoke-answer";
constexpr gint64 kKeptMicroseconds = 30 * G_USEC_PER_SEC;

struct Arrived {
    JSCValue* buffer;  // an ArrayBuffer of the page; null: the bytes could not be taken
    gint64 at;
};

std::map<std::string, Arrived>& arrived() {
    static auto* m = new std::map<std::string, Arrived>();
    return *m;
}

// Callbacks of the page waiting for an answer still on its way.
std::map<std::string, JSCValue*>& waiting() {
    static auto* m = new std::map<std::string, JSCValue*>();
    return *m;
}

bool on_app_page(const char* uri) { return uri && g_str_has_prefix(uri, kAppPrefix); }

void drop_spare();

void forget_everything() {
    drop_spare();
    for (auto& [ticket, a] : arrived())
        if (a.buffer) g_object_unref(a.buffer);
    arrived().clear();
    for (auto& [ticket, callback] : waiting()) g_object_unref(callback);
    waiting().clear();
}

// Answers nobody asked for (the page took another way, or went elsewhere).
void drop_stale(gint64 now) {
    for (auto it = arrived().begin(); it != arrived().end();) {
        if (now - it->second.at > kKeptMicroseconds) {
            if (it->second.buffer) g_object_unref(it->second.buffer);
            it = arrived().erase(it);
        } else {
            ++it;
        }
    }
}

// The window's regions, mapped once each: mapping them anew for every answer
// costs a page fault per 4 KiB, more than the copy. The window makes a new
// region only when a longer answer needs one, so the few newest are kept.
struct Mapping {
    void* data;
    guint64 length;
};
constexpr std::size_t kKeptMappings = 4;

std::map<guint64, Mapping>& mappings() {
    static auto* m = new std::map<guint64, Mapping>();
    return *m;
}

const Mapping* region_mapping(WebKitUserMessage* message, guint64 number) {
    auto it = mappings().find(number);
    if (it != mappings().end()) return &it->second;
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!fds || g_unix_fd_list_get_length(fds) != 1) return nullptr;
    int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate, ours to close
    if (fd < 0) return nullptr;
    struct stat st {};
    void* data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    close(fd);
    if (data == MAP_FAILED) return nullptr;
    if (mappings().size() >= kKeptMappings) {
        auto oldest = mappings().begin();
        munmap(oldest->second.data, oldest->second.length);
        mappings().erase(oldest);
    }
    return &(mappings()[number] = Mapping{data, static_cast<guint64>(st.st_size)});
}

// A new ArrayBuffer of a sentence's length costs the page fresh memory,
// often a collection of its heap as well, many times the copy itself. So the
// next answer's buffer is made while the page is idle: resizable, as long as
// the region, its pages touched, and cut to the answer's length when it
// comes. One spare at a time, for the current document only.
struct Spare {
    JSCValue* buffer = nullptr;
    guint64 capacity = 0;
    bool coming = false;
};

Spare& spare() {
    static auto* s = new Spare();
    return *s;
}

guint64 g_document = 0;  // counts the main frame's documents

void drop_spare() {
    if (spare().buffer) g_object_unref(spare().buffer);
    spare().buffer = nullptr;
    spare().capacity = 0;
}

struct SpareOrder {
    JSCContext* context;
    guint64 capacity;
    guint64 document;
};

gboolean make_spare(gpointer data) {
    auto* order = static_cast<SpareOrder*>(data);
    spare().coming = false;
    if (order->document == g_document && !spare().buffer) {
        char script[96];
        g_snprintf(script, sizeof script, "new ArrayBuffer(%" G_GUINT64_FORMAT ", {maxByteLength: %" G_GUINT64_FORMAT "})",
                   order->capacity, order->capacity);
        JSCValue* buffer = jsc_context_evaluate(order->context, script, -1);
        gsize length = 0;
        void* bytes = buffer && jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &length) : nullptr;
        if (bytes && length == order->capacity) {
            std::memset(bytes, 0, length);  // its pages are faulted in now, not when the answer comes
            spare().buffer = buffer;
            spare().capacity = order->capacity;
        } else if (buffer) {
            g_object_unref(buffer);
        }
    }
    g_object_unref(order->context);
    delete order;
    return G_SOURCE_REMOVE;
}

void order_spare(JSCContext* context, guint64 capacity) {
    if (spare().buffer || spare().coming) return;
    spare().coming = true;
    g_idle_add(make_spare, new SpareOrder{static_cast<JSCContext*>(g_object_ref(context)), capacity, g_document});
}

// The spare cut to `size`, or a new buffer when there is no spare that fits.
JSCValue* buffer_of(JSCContext* context, guint64 size) {
    JSCValue* buffer = spare().buffer;
    if (buffer && spare().capacity >= size && jsc_value_get_context(buffer) == context) {
        spare().buffer = nullptr;
        spare().capacity = 0;
        JSCValue* r = jsc_value_object_invoke_method(buffer, "resize", G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
        if (r) g_object_unref(r);
        if (jsc_value_array_buffer_get_size(buffer) == size) return buffer;
        g_object_unref(buffer);
    }
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    if (!array) return nullptr;
    buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    return buffer;
}

// Copies the answer into an ArrayBuffer of the page. The buffer is made by
// the page's own engine: memory from elsewhere cannot back one.
JSCValue* copy_answer(WebKitUserMessage* message, guint64 size, guint64 number, JSCContext* context) {
    if (size == 0) return nullptr;
    const Mapping* region = region_mapping(message, number);
    if (!region || region->length < size) return nullptr;
    JSCValue* buffer = buffer_of(context, size);
    if (!buffer) return nullptr;
    gsize length = 0;
    void* data = jsc_value_array_buffer_get_data(buffer, &length);
    if (!data || length != size) {
        g_object_unref(buffer);
        return nullptr;
    }
    std::memcpy(data, region->data, size);
    order_spare(context, region->length);
    return buffer;
}

// How long taking the bytes took, for the read-aloud benchmark: the page
// only sees the reply, which comes after.
void mark_taken(JSCContext* context, gint64 microseconds) {
    char script[160];
    g_snprintf(script, sizeof script,
               "performance.clearMarks('bridge:bytes-taken');"
               "performance.mark('bridge:bytes-taken', {detail: {ms: %.3f}})",
               static_cast<double>(microseconds) / 1000.0);
    JSCValue* result = jsc_context_evaluate(context, script, -1);
    if (result) g_object_unref(result);
}

void hand_over(JSCValue* callback, JSCValue* buffer) {
    JSCValue* arg = buffer ? g_object_ref(buffer) : jsc_value_new_null(jsc_value_get_context(callback));
    JSCValue* result = jsc_value_function_call(callback, JSC_TYPE_VALUE, arg, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(arg);
}

// __brindalvokeAnswerBytes(ticket, callback)
void take_answer(const char* ticket, JSCValue* callback, gpointer) {
    if (!ticket || !callback || !jsc_value_is_function(callback)) return;
    auto it = arrived().find(ticket);
    if (it != arrived().end()) {
        JSCValue* buffer = it->second.buffer;
        arrived().erase(it);
        hand_over(callback, buffer);
        if (buffer) g_object_unref(buffer);
        return;
    }
    auto [w, fresh] = waiting().emplace(ticket, callback);
    if (!fresh) g_object_unref(w->second);
    w->second = callback;
    g_object_ref(callback);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kAnswerMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(stt)"))) return FALSE;
    const gint64 start = g_get_monotonic_time();
    const char* ticket = nullptr;
    guint64 size = 0, number = 0;
    g_variant_get(params, "(&stt)", &ticket, &size, &number);
    JSCValue* bytes = nullptr;
    JSCContext* context = nullptr;
    if (on_app_page(webkit_web_page_get_uri(page))) {
        context = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
        bytes = copy_answer(message, size, number, context);
    }
    // The window reuses the region on this reply, and drops its own copy when taken.
    webkit_user_message_send_reply(message, webkit_user_message_new(kAnswerMessage, g_variant_new_boolean(bytes != nullptr)));
    const gint64 now = g_get_monotonic_time();
    if (bytes) mark_taken(context, now - start);
    if (context) g_object_unref(context);
    drop_stale(now);
    auto w = waiting().find(ticket);
    if (w != waiting().end()) {
        JSCValue* callback = w->second;
        waiting().erase(w);
        hand_over(callback, bytes);
        g_object_unref(callback);
        if (bytes) g_object_unref(bytes);
    } else {
        arrived()[ticket] = Arrived{bytes, now};
    }
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    // A new document in the main frame: what was kept for the old one goes.
    ++g_document;
    forget_everything();
    if (!on_app_page(webkit_frame_get_uri(frame))) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* take = jsc_value_new_function(context, "__brindalvokeAnswerBytes", G_CALLBACK(take_answer), nullptr,
                                            nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* window = jsc_context_get_global_object(context);
    // Neither writable nor configurable: the page's scripts cannot swap it.
    jsc_value_object_define_property_data(window, "__brindalvokeAnswerBytes", JSC_VALUE_PROPERTY_ENUMERABLE, take);
    g_object_unref(window);
    g_object_unref(take);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
