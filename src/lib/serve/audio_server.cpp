#include "lib/serve/audio_server.h"

#include <arpa/inet.h>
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
#include <mutex>
#include <map>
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
                                   std::chrono::milliseconds stall_wait) {
    const auto stalled = stall_wait / 15;
    std::optional<size_t> best;
    int best_rank = 4;
    for (size_t i = 0; i < slots.size(); ++i) {
        const SlotState& slot = slots[i];
        const int rank = slot.answering ? 3 : slot.proven ? 2 : slot.heard ? 1 : 0;
        if (rank == 3 && now - slot.since < stalled) continue;
        if (rank < best_rank || (rank == best_rank && slot.since < slots[*best].since)) {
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
        slot->state.proven = slot->state.proven || with_track;
        slot->state.since = Clock::now();
    }
}

void progressed(Shared& shared, int fd) {
    std::lock_guard lock(shared.mutex);
    if (auto* slot = slot_of(shared, fd)) slot->state.since = Clock::now();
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
        std::this_thread::sleep_until(started + paced_after(sent));
    }
    return true;
}

void serve_connection(std::shared_ptr<Shared> shared, int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string buffer, head;
    for (;;) {
        waiting(*shared, fd);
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
        if (!send_answer(*shared, fd, answer, keep) || !keep) break;
    }
    {
        // Out of the map before the number can be handed out again.
        std::lock_guard lock(shared->mutex);
        shared->connections.erase(fd);
        shared->ended.notify_all();
    }
    ::close(fd);
}

// Bytes the peer has sent that its thread has not read yet.
bool has_unread_bytes(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

void accept_loop(std::shared_ptr<Shared> shared) {
    for (;;) {
        int fd = ::accept4(shared->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping) return;
                continue;
            }
            return;  // the listening socket was shut down
        }
        std::unique_lock lock(shared->mutex);
        if (shared->stopping) {
            lock.unlock();
            ::close(fd);
            continue;
        }
        const auto now = Clock::now();
        const auto held = std::count_if(shared->connections.begin(), shared->connections.end(),
                                        [](const auto& c) { return !c.second.evicted; });
        if (held >= shared->limits.max_connections) {
            std::vector<int> fds;
            std::vector<SlotState> states;
            for (const auto& [held_fd, slot] : shared->connections) {
                if (slot.evicted) continue;
                fds.push_back(held_fd);
                states.push_back(slot.state);
                // A head that has come but that a busy machine has not let its thread read yet.
                if (!slot.state.answering && !slot.state.heard && has_unread_bytes(held_fd))
                    states.back().heard = true;
            }
            auto victim = slot_to_free(states, now, shared->limits.stall_wait);
            if (!victim) {
                lock.unlock();
                ::close(fd);
                continue;
            }
            // Its thread sees the end at its next read or write and leaves the map.
            shared->connections[fds[*victim]].evicted = true;
            ::shutdown(fds[*victim], SHUT_RDWR);
        }
        shared->connections[fd] = Shared::Slot{SlotState{false, false, false, now}, false};
        lock.unlock();
        try {
            std::thread(serve_connection, shared, fd).detach();
        } catch (const std::system_error& e) {
            log_warn(kServeLogTarget, std::string("[audio] connection thread: ") + e.what());
            {
                std::lock_guard relock(shared->mutex);
                shared->connections.erase(fd);
            }
            ::close(fd);
        }
    }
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
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    shared->listen_fd = fd;
    shared->port = ntohs(addr.sin_port);
    try {
        shared->acceptor = std::thread(accept_loop, shared);
    } catch (const std::system_error& e) {
        ::close(fd);
        return pubcore::fail(std::string("audio server thread: ") + e.what());
    }
    return std::unique_ptr<AudioServer>(new AudioServer(std::move(shared)));
}

AudioServer::~AudioServer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    ::shutdown(shared_->listen_fd, SHUT_RDWR);
    if (shared_->acceptor.joinable()) shared_->acceptor.join();
    ::close(shared_->listen_fd);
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
