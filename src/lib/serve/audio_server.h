// The loopback address the audio element plays the open publication's
// tracks from. WebKitGTK's media back end cannot read the "epub" scheme, and
// a track fetched whole into the page before it plays makes a long one wait
// and weigh on memory; over HTTP the element streams and seeks by ranges.
//
// A listening socket on 127.0.0.1 with a port the system picks, a token
// drawn from the cryptographic random source as the first path segment, one
// thread per connection (a bounded number at once). What it answers is
// audio_http.h's: the current publication's audio items only.
//
// Any program on the machine can connect to the port, so no peer may hold a
// slot for ever: a connection must send a whole request head within
// `request_wait` of the start of its wait (first request or next), an answer
// whose reader takes nothing for `stall_wait` is dropped, and when every slot
// is taken a new connection still gets in by taking the slot of an idle or
// stalled peer (slot_to_free). So a crowd of idle or non-reading peers never
// keeps the reader's own requests out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/app_state.h"
#include "lib/serve/last_inflated_entry.h"
#include "pubcore/result.h"

namespace brindal {

struct AudioLimits {
    int max_connections = 64;
    std::chrono::milliseconds request_wait{5000};
    std::chrono::milliseconds stall_wait{30000};
};

// WebKitGTK copies a playing track into a disk buffer as fast as its bytes
// come, and what arrives faster than it writes piles up in the web process
// (a 67 MB track briefly weighed 67 MiB there). So past a first burst, which
// starts a track or answers a seek at once, an answer goes at a steady pace,
// still some 250 times what a 128 kbit/s track plays.
inline constexpr uint64_t kAudioBurstBytes = 2ull << 20;
inline constexpr uint64_t kAudioPaceBytesPerSecond = 4ull << 20;

// How long after an answer's start its first `sent` body bytes may have gone.
std::chrono::microseconds paced_after(uint64_t sent);

// What the server knows of a connection when a newcomer finds every slot held.
struct SlotState {
    bool answering = false;  // sending an answer, else waiting for a request
    bool proven = false;     // has been answered a track: it knows the token
    bool heard = false;      // part of its next request has come (read or waiting to be)
    std::chrono::steady_clock::time_point since;  // start of the wait, or the answer's last progress
};

// The slot a newcomer takes, or none (the newcomer is turned away). First a
// connection that has sent nothing of a request, then one still sending its
// head, then a reader's own connection between two requests, each the
// longest waiting first; last the answer whose reader has taken nothing for
// longest, once that is `stall_wait` / 15 or more. An answer that moves is
// never taken, nor a reader that has just sent its request but whose thread
// has not read it yet while a silent peer is there to go instead.
std::optional<size_t> slot_to_free(const std::vector<SlotState>& slots, std::chrono::steady_clock::time_point now,
                                   std::chrono::milliseconds stall_wait);

class AudioServer {
public:
    // Binds and starts accepting; the error text when the socket cannot be made.
    static pubcore::Result<std::unique_ptr<AudioServer>> start(CurrentBook& current, LastInflatedEntry& kept,
                                                              AudioLimits limits = {});
    // Stops accepting, ends every open connection and waits for their threads.
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    // "http://127.0.0.1:<port>/<token>/".
    std::string base() const;
    int port() const;
    // Connections that hold a slot now.
    size_t connections() const;

    struct Shared;

private:
    explicit AudioServer(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

// The program's one audio server, started on the first call and kept for the
// rest of the run; a failed start is tried again at the next call.
pubcore::Result<std::string> audio_base(CurrentBook& current, LastInflatedEntry& kept);

}  // namespace brindal
