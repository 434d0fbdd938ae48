// The loopback address the audio element plays the open publication's
// tracks from. WebKitGTK's media back end cannot read the "epub" scheme, and
// a track fetched whole into the page before it plays makes a long one wait
// and weigh on memory; over HTTP the element streams and seeks by ranges.
//
// A listening socket on 127.0.0.1 with a port the system picks, a token
// drawn from the cryptographic random source as the first path segment, and
// a slot with its own thread for each connection that has asked for
// something (a bounded number at once); a connection that has not sent a
// whole request head yet waits without one. What it answers is
// audio_http.h's: the current publication's audio items only.
//
// Any program on the machine can connect to the port, so no peer may hold a
// slot for ever: a connection must send a whole request head within
// `request_wait` of the start of its wait (first request or next), an answer
// whose reader takes nothing for `stall_wait` is dropped, and when every slot
// is taken a request is never turned away: it takes the slot of the peer
// doing least (slot_to_free). Peers that connect again as soon as they are
// dropped keep every slot young, so no age may be required of a slot before
// it can go; what tells a reader from a peer that does not read is the bytes
// it leaves untaken.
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
    bool head_ready = false; // a whole request head has come that its thread has not read yet
    bool sending = false;    // answering, and some of the answer has gone (`since` is then its last progress)
    uint64_t untaken = 0;    // answering: bytes sent that its reader has not taken yet
    std::chrono::steady_clock::time_point since;  // start of the wait, or the answer's last progress
};

// The slot a newcomer takes; none only when there is no slot. In order: a
// connection that has waited for its request `request_wait` / 5 or more
// (first one that has sent nothing, then one still sending its head, then a
// reader's own between two requests; each the longest waiting first); an
// answer whose reader has taken nothing for `stall_wait` / 15 or more; a
// connection that has waited less (in the same order); an answer with bytes
// its reader has not taken, most first; and last an answer with nothing
// left for its reader (one not begun, or whose reader keeps up) or a whole
// request head that its thread has not read yet, the last come first. So a
// reader's request that has just arrived, and a reader that takes what it
// is sent, keep their slot while any peer doing nothing is there to go.
std::optional<size_t> slot_to_free(const std::vector<SlotState>& slots, std::chrono::steady_clock::time_point now,
                                   const AudioLimits& limits);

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
