/*
 * Defines a GInputStream type over the range [first, first+length) of a streamed body whose bytes
 * arrive from another thread. Both the blocking and the asynchronous read go through take, which
 * copies whatever the source already holds. The blocking read waits on the source first. The
 * asynchronous one registers a call back with when and retries on the main loop until take yields
 * bytes, an error or the end. The stream owns its copy of the StreamedBody and frees it in
 * finalize.
 */
#include "lib/shell/inflation_stream.h"

#include <algorithm>
#include <string>

#include "lib/shell/main_loop.h"

namespace {

struct InflationStream {
    GInputStream parent;
    brindal::StreamedBody* body;
    uint64_t pos;  // the next byte of the entry to hand over
};

struct InflationStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(InflationStream, inflation_stream, G_TYPE_INPUT_STREAM)

InflationStream* as_stream(gpointer p) { return reinterpret_cast<InflationStream*>(p); }

// One past the last byte. For example, first 100 and length 50 give 150.
uint64_t end_of(const InflationStream* s) { return s->body->first + s->body->length; }

// Takes what is there for `s` into `buffer`: answers the count (0 at the
// end), -1 with `error` set, or -2 when nothing has come yet.
gssize take(InflationStream* s, void* buffer, gsize count, GError** error) {
    const uint64_t end = end_of(s);
    // At the end, or for a zero-byte request, reports end of stream.
    if (s->pos >= end || count == 0) return 0;
    // The state is read before copying, so an end or error seen below already held when copy found
    // nothing.
    const auto state = s->body->source->state();
    // Clamped to the request, the bytes left and G_MAXSSIZE so the count fits a gssize. For
    // example, pos 140, end 150 and count 4096 ask for 10.
    const size_t want = static_cast<size_t>(std::min<uint64_t>({count, end - s->pos, G_MAXSSIZE}));
    const size_t n = s->body->source->copy(s->pos, static_cast<char*>(buffer), want);
    if (n > 0) {
        s->pos += n;
        return static_cast<gssize>(n);
    }
    if (!state.error.empty()) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, state.error.c_str());
        return -1;
    }
    if (state.ended) {
        // The source ended while pos was still short of end, so the entry is shorter than
        // declared.
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the entry ended before its declared size");
        return -1;
    }
    return -2;
}

gssize read_blocking(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    InflationStream* s = as_stream(stream);
    // Waits for the byte at pos. If take still finds nothing, 0 is returned, which callers read as
    // end of stream.
    if (s->pos < end_of(s)) s->body->source->wait_for(s->pos + 1);
    const gssize n = take(s, buffer, count, error);
    return n == -2 ? 0 : n;
}

struct PendingRead {
    void* buffer;
    gsize count;
};

// On the main loop: finishes the task when there is something to give it.
bool finish_read(GTask* task) {
    // A cancelled task returns its error and counts as finished.
    if (g_task_return_error_if_cancelled(task)) return true;
    auto* s = as_stream(g_task_get_source_object(task));
    auto* read = static_cast<PendingRead*>(g_task_get_task_data(task));
    GError* error = nullptr;
    const gssize n = take(s, read->buffer, read->count, &error);
    // Nothing yet: the caller keeps the task and waits again.
    if (n == -2) return false;
    if (n < 0) g_task_return_error(task, error);
    else g_task_return_int(task, n);
    return true;
}

void wait_then_finish(GTask* task) {
    auto* s = as_stream(g_task_get_source_object(task));
    // Keeps the task alive until the posted retry has run, whatever read_async's own unref does.
    g_object_ref(task);
    s->body->source->when(s->pos + 1, [task] {
        // The source's call back may come on the inflating thread, so the retry is moved to the
        // main loop, where the task is finished.
        brindal::post_to_main([task] {
            // Registers the next wait before dropping this reference, so a wake that finds nothing
            // still leaves the task alive.
            if (!finish_read(task)) wait_then_finish(task);
            g_object_unref(task);
        });
    });
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    g_task_set_priority(task, priority);
    // buffer and count are kept for the retries. The task frees them when it is finalized.
    g_task_set_task_data(task, new PendingRead{buffer, count},
                         [](gpointer p) { delete static_cast<PendingRead*>(p); });
    if (!finish_read(task)) wait_then_finish(task);
    // Drops the creator's reference. A task still waiting is held by wait_then_finish.
    g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

// Nothing to release here, because the body is freed in finalize.
gboolean close_stream(GInputStream*, GCancellable*, GError**) { return TRUE; }

void finalize(GObject* object) {
    // Frees the body copy made in inflation_stream_new.
    delete as_stream(object)->body;
    G_OBJECT_CLASS(inflation_stream_parent_class)->finalize(object);
}

void inflation_stream_class_init(InflationStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = read_blocking;
    input->read_async = read_async;
    input->read_finish = read_finish;
    input->close_fn = close_stream;
}

void inflation_stream_init(InflationStream* self) {
    self->body = nullptr;
    self->pos = 0;
}

}  // namespace

namespace brindal {

GInputStream* inflation_stream_new(const StreamedBody& body) {
    auto* s = as_stream(g_object_new(inflation_stream_get_type(), nullptr));
    s->body = new StreamedBody(body);
    // Reading starts at the range's first byte, not at 0.
    s->pos = body.first;
    return G_INPUT_STREAM(s);
}

}  // namespace brindal
