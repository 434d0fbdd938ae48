#include "lib/serve/audio_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "lib/app/log.h"
#include "lib/app/random_token.h"
#include "lib/serve/audio_http.h"

namespace brindal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr uint64_t kChunkBytes = 256 * 1024;

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Waits until the socket is ready for `events` (or has an error or hang-up,
// which the next read or write reports), up to `until`; false when the time
// is up first.
bool wait_until(int fd, short events, Clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n > 0) return true;
    }
}

}  // namespace

std::chrono::microseconds paced_after(uint64_t sent) {
    if (sent <= kAudioBurstBytes) return std::chrono::microseconds(0);
    const uint64_t over = sent - kAudioBurstBytes;
    return std::chrono::microseconds(over / kAudioPaceBytesPerSecond * 1'000'000 +
                                     over % kAudioPaceBytesPerSecond * 1'000'000 / kAudioPaceBytesPerSecond);
}

std::optional<size_t> slot_to_free(const std::vector<SlotState>& slots, Clock::time_point now,
                                   const AudioLimits& limits) {
    const auto settled = limits.request_wait / 5;
    const auto stalled = limits.stall_wait / 15;
    // Lower goes first; within a rank the oldest `since`, except that of
    // answers with nothing left for their reader the last come goes first:
    // they are served in the order they came.
    const auto rank_of = [&](const SlotState& slot) {
        if (slot.head_ready) return 9;
        if (slot.answering) return slot.sending && now - slot.since >= stalled ? 3 : slot.untaken > 0 ? 7 : 9;
        const int waiting = slot.proven ? 2 : slot.heard ? 1 : 0;
        return now - slot.since >= settled ? waiting : 4 + waiting;
    };
    std::optional<size_t> best;
    int best_rank = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        const int rank = rank_of(slots[i]);
        const SlotState& a = slots[i];
        const SlotState& b = slots[best.value_or(0)];
        const bool before = rank == 9   ? a.since > b.since
                            : rank == 7 ? a.untaken > b.untaken || (a.untaken == b.untaken && a.since < b.since)
                                        : a.since < b.since;
        if (!best || rank < best_rank || (rank == best_rank && before)) {
            best = i;
            best_rank = rank;
        }
    }
    return best;
}

struct AudioServer::Shared {
    CurrentBook* current = nullptr;
    LastInflatedEntry* kept = nullptr;
    AudioLimits limits;
    std::string token;
    int listen_fd = -1;
    int wake_fd = -1;    // readable once the server stops
    int wake_write = -1;
    int port = 0;
    std::thread acceptor;

    struct Slot {
        SlotState state;
        bool evicted = false;  // shut down for a newcomer; its thread is ending
    };

    std::mutex mutex;
    std::condition_variable ended;
    std::map<int, Slot> connections;
    bool stopping = false;
};

namespace {

using Shared = AudioServer::Shared;

Shared::Slot* slot_of(Shared& shared, int fd) {
    auto it = shared.connections.find(fd);
    return it == shared.connections.end() ? nullptr : &it->second;
}

// The connection waits for its next request from now on.
void waiting(Shared& shared, int fd) {
    std::lock_guard lock(shared.mutex);
    if (auto* slot = slot_of(shared, fd)) {
        slot->state.answering = false;
        slot->state.sending = false;
        slot->state.heard = false;
        slot->state.since = Clock::now();
    }
}

void heard(Shared& shared, int fd) {
    std::lock_guard lock(shared.mutex);
    if (auto* slot = slot_of(shared, fd)) slot->state.heard = true;
}

void answering(Shared& shared, int fd, bool with_track) {
    std::lock_guard lock(shared.mutex);
    if (auto* slot = slot_of(shared, fd)) {
        slot->state.answering = true;
        slot->state.sending = false;
        slot->state.proven = slot->state.proven || with_track;
        slot->state.since = Clock::now();
    }
}

void progressed(Shared& shared, int fd) {
    std::lock_guard lock(shared.mutex);
    if (auto* slot = slot_of(shared, fd)) {
        slot->state.sending = true;
        slot->state.since = Clock::now();
    }
}

// Sends everything; false when the connection broke or its reader took
// nothing for the stall limit.
bool send_all(Shared& shared, int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            progressed(shared, fd);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_until(fd, POLLOUT, Clock::now() + shared.limits.stall_wait)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads one request head into `head`, keeping what follows it in `buffer`;
// false when the peer went away, sent too much, or had not sent a whole head
// by `deadline`.
bool read_head(Shared& shared, int fd, std::string& buffer, std::string& head, bool& too_large,
               Clock::time_point deadline) {
    for (;;) {
        auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            return true;
        }
        if (buffer.size() > kMaxHeadBytes) {
            too_large = true;
            return false;
        }
        if (!wait_until(fd, POLLIN, deadline)) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        if (buffer.empty()) heard(shared, fd);
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Sends the answer; false when the connection cannot go on.
bool send_answer(Shared& shared, int fd, const AudioAnswer& answer, bool keep_alive) {
    if (!send_all(shared, fd, answer_head(answer, keep_alive))) return false;
    if (!answer.send_body) return true;
    if (!answer.body) return send_all(shared, fd, answer.text);
    uint64_t offset = answer.span.first;
    uint64_t left = body_length(answer);
    const auto started = Clock::now();
    uint64_t sent = 0;
    while (left > 0) {
        const uint64_t n = std::min(left, kChunkBytes);
        auto part = answer.body->read(offset, n);
        if (!part || part->size() != n) {
            // The length is promised already: closing tells the reader the answer is cut.
            log_warn(kServeLogTarget, "[audio] read failed at " + std::to_string(offset) + ": " +
                                          (part ? std::string("short read") : part.error()));
            return false;
        }
        if (!send_all(shared, fd, *part)) return false;
        offset += n;
        left -= n;
        sent += n;
        // While the pace holds the answer back, its reader is not the one waiting.
        std::this_thread::sleep_until(started + paced_after(sent));
        progressed(shared, fd);
    }
    return true;
}

// Answers the connection's requests until it ends; `buffer` holds what has
// come of its first request already.
void serve_connection(std::shared_ptr<Shared> shared, int fd, std::string buffer) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string head;
    bool first = true;
    bool cut = false;  // an answer was left unfinished
    for (;;) {
        if (!first) waiting(*shared, fd);
        first = false;
        if (!buffer.empty()) heard(*shared, fd);
        bool too_large = false;
        if (!read_head(*shared, fd, buffer, head, too_large, Clock::now() + shared->limits.request_wait)) {
            if (too_large) send_answer(*shared, fd, refusal(431, "request head too large"), false);
            break;
        }
        answering(*shared, fd, false);
        auto request = parse_request_head(head);
        if (!request) {
            send_answer(*shared, fd, refusal(400, "bad request"), false);
            break;
        }
        // A body is never read, so the connection cannot find the next request after one.
        const bool keep = keeps_alive(*request) && !has_request_body(*request);
        AudioAnswer answer;
        try {
            answer = answer_audio_request(*request, shared->token, *shared->current, *shared->kept);
        } catch (const std::exception& e) {
            answer = refusal(500, e.what());
        }
        answering(*shared, fd, answer.body.has_value());
        cut = !send_answer(*shared, fd, answer, keep);
        if (cut || !keep) break;
    }
    {
        // Out of the map before the number can be handed out again.
        std::lock_guard lock(shared->mutex);
        if (auto* slot = slot_of(*shared, fd); slot && (slot->evicted || cut)) {
            // Dropped for a newcomer or cut off: the bytes queued for the reader
            // are let go at once, and the peer hears of it, instead of waiting
            // in the system for a reader that may never take them.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        shared->connections.erase(fd);
        shared->ended.notify_all();
    }
    ::close(fd);
}

// What the peer has sent that its thread has not read yet: whether anything,
// and whether a whole request head.
struct Unread {
    bool any = false;
    bool whole_head = false;
};

Unread unread_bytes(int fd, std::string& scratch) {
    scratch.resize(kMaxHeadBytes + 4);
    const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return {};
    return {true, std::string_view(scratch.data(), static_cast<size_t>(n)).find("\r\n\r\n") != std::string_view::npos};
}

// A new connection before it has sent a whole request head: it holds no
// slot and no thread, only its socket and what has come of its head.
struct Newcomer {
    int fd = -1;
    Clock::time_point since;
    std::string buffer;
};

// Gives the newcomer a slot and a thread, taking the slot of the least
// useful peer when every slot is held.
void admit(Shared& shared, const std::shared_ptr<Shared>& owner, Newcomer newcomer, std::string& scratch) {
    std::unique_lock lock(shared.mutex);
    if (shared.stopping) {
        lock.unlock();
        ::close(newcomer.fd);
        return;
    }
    const auto now = Clock::now();
    const auto held = std::count_if(shared.connections.begin(), shared.connections.end(),
                                    [](const auto& c) { return !c.second.evicted; });
    if (held >= shared.limits.max_connections) {
        std::vector<int> fds;
        std::vector<SlotState> states;
        for (const auto& [held_fd, slot] : shared.connections) {
            if (slot.evicted) continue;
            fds.push_back(held_fd);
            states.push_back(slot.state);
            // A next request that has come but that a busy machine has not let its thread read yet.
            if (!slot.state.answering) {
                const Unread unread = unread_bytes(held_fd, scratch);
                states.back().heard = states.back().heard || unread.any;
                states.back().head_ready = unread.whole_head;
            } else {
                int queued = 0;
                if (::ioctl(held_fd, SIOCOUTQ, &queued) == 0 && queued > 0) states.back().untaken = static_cast<uint64_t>(queued);
            }
        }
        auto victim = slot_to_free(states, now, shared.limits);
        if (!victim) {
            lock.unlock();
            ::close(newcomer.fd);
            return;
        }
        // Its thread sees the end at its next read or write and leaves the map.
        shared.connections[fds[*victim]].evicted = true;
        ::shutdown(fds[*victim], SHUT_RDWR);
    }
    // It has a request to answer: an answer that has just begun.
    shared.connections[newcomer.fd] = Shared::Slot{SlotState{true, false, true, false, false, 0, now}, false};
    lock.unlock();
    try {
        std::thread(serve_connection, owner, newcomer.fd, std::move(newcomer.buffer)).detach();
    } catch (const std::system_error& e) {
        log_warn(kServeLogTarget, std::string("[audio] connection thread: ") + e.what());
        {
            std::lock_guard relock(shared.mutex);
            shared.connections.erase(newcomer.fd);
        }
        ::close(newcomer.fd);
    }
}

// Reads what has come of the newcomer's head; false when it is to be
// dropped (gone, or an error), true while it stays. `ready` says whether a
// whole head (or more than a head may hold) has come.
bool read_newcomer(Newcomer& newcomer, bool& ready) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(newcomer.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return false;
        newcomer.buffer.append(chunk, static_cast<size_t>(n));
        if (newcomer.buffer.size() > kMaxHeadBytes) break;
    }
    ready = newcomer.buffer.size() > kMaxHeadBytes || newcomer.buffer.find("\r\n\r\n") != std::string::npos;
    return true;
}

// Accepts connections and keeps them, without a slot, until their first
// request head has come: a peer that connects and says nothing, or drips
// its head, never takes a slot from one that asks. At most `waiting_room`
// such newcomers are kept, the oldest dropped for a new one; each is
// dropped when its head has not come within `request_wait`.
void accept_loop(std::shared_ptr<Shared> shared) {
    const size_t waiting_room = static_cast<size_t>(std::max(shared->limits.max_connections, 1)) * 4;
    std::vector<Newcomer> newcomers;
    std::vector<pollfd> polled;
    std::string scratch;
    bool out_of_files = false;
    const auto drop = [&](size_t i) {
        ::close(newcomers[i].fd);
        newcomers.erase(newcomers.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        const auto now = Clock::now();
        // Heads that did not come in time.
        for (size_t i = newcomers.size(); i-- > 0;)
            if (now - newcomers[i].since >= shared->limits.request_wait) drop(i);
        // Out of file descriptors, the listening socket rests a little while threads end.
        const bool resting = out_of_files;
        out_of_files = false;
        auto wait = std::chrono::milliseconds(resting ? 100 : 60'000);
        for (const auto& n : newcomers)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(n.since + shared->limits.request_wait - now));
        polled.assign({{shared->wake_fd, POLLIN, 0}, {shared->listen_fd, static_cast<short>(resting ? 0 : POLLIN), 0}});
        for (const auto& n : newcomers) polled.push_back({n.fd, POLLIN, 0});
        const int got = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait.count(), 1)));
        if (got < 0 && errno != EINTR) break;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopping) break;
        }
        if (got <= 0) continue;
        // Newcomers first, in the order they came.
        std::vector<Newcomer> staying;
        for (size_t i = 0; i < newcomers.size(); ++i) {
            bool ready = false;
            if (!polled[i + 2].revents) {
                staying.push_back(std::move(newcomers[i]));
            } else if (!read_newcomer(newcomers[i], ready)) {
                ::close(newcomers[i].fd);
            } else if (ready) {
                admit(*shared, shared, std::move(newcomers[i]), scratch);
            } else {
                staying.push_back(std::move(newcomers[i]));
            }
        }
        newcomers = std::move(staying);
        if (polled[1].revents & POLLIN) {
            for (;;) {
                int fd = ::accept4(shared->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    if (errno == EMFILE || errno == ENFILE) {
                        // Make room with the oldest newcomer, else wait a little for a thread to end.
                        if (!newcomers.empty()) drop(0);
                        else out_of_files = true;
                    }
                    break;
                }
                if (newcomers.size() >= waiting_room) drop(0);
                newcomers.push_back(Newcomer{fd, Clock::now(), {}});
            }
        }
    }
    for (const auto& n : newcomers) ::close(n.fd);
}

}  // namespace

AudioServer::AudioServer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

pubcore::Result<std::unique_ptr<AudioServer>> AudioServer::start(CurrentBook& current, LastInflatedEntry& kept,
                                                                AudioLimits limits) {
    auto shared = std::make_shared<Shared>();
    shared->current = &current;
    shared->kept = &kept;
    shared->limits = limits;
    shared->token = random_hex_token();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return pubcore::fail(errno_text("audio socket"));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        auto error = errno_text("audio socket");
        ::close(fd);
        return pubcore::fail(error);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        auto error = errno_text("audio server pipe");
        ::close(fd);
        return pubcore::fail(error);
    }
    shared->listen_fd = fd;
    shared->wake_fd = wake[0];
    shared->wake_write = wake[1];
    shared->port = ntohs(addr.sin_port);
    try {
        shared->acceptor = std::thread(accept_loop, shared);
    } catch (const std::system_error& e) {
        for (int f : {fd, wake[0], wake[1]}) ::close(f);
        return pubcore::fail(std::string("audio server thread: ") + e.what());
    }
    return std::unique_ptr<AudioServer>(new AudioServer(std::move(shared)));
}

AudioServer::~AudioServer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    const char stop = 1;
    while (::write(shared_->wake_write, &stop, 1) < 0 && errno == EINTR) {
    }
    if (shared_->acceptor.joinable()) shared_->acceptor.join();
    for (int f : {shared_->listen_fd, shared_->wake_fd, shared_->wake_write}) ::close(f);
    std::unique_lock lock(shared_->mutex);
    for (const auto& [fd, slot] : shared_->connections) ::shutdown(fd, SHUT_RDWR);
    shared_->ended.wait(lock, [this] { return shared_->connections.empty(); });
}

std::string AudioServer::base() const {
    return "http://127.0.0.1:" + std::to_string(shared_->port) + "/" + shared_->token + "/";
}

int AudioServer::port() const { return shared_->port; }

size_t AudioServer::connections() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<size_t>(std::count_if(shared_->connections.begin(), shared_->connections.end(),
                                             [](const auto& c) { return !c.second.evicted; }));
}

pubcore::Result<std::string> audio_base(CurrentBook& current, LastInflatedEntry& kept) {
    static std::mutex mutex;
    static AudioServer* server = nullptr;  // kept to the end of the process, as its threads may be serving
    std::lock_guard lock(mutex);
    if (!server) {
        auto started = AudioServer::start(current, kept);
        if (!started) {
            log_warn(kServeLogTarget, "[audio] " + started.error());
            return pubcore::fail(started.error());
        }
        server = started->release();
        log_info(kServeLogTarget, "[audio] serving tracks on 127.0.0.1:" + std::to_string(server->port()));
    }
    return server->base();
}

}  // namespace brindal
