#include "lib/serve/serve_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace brindal {

namespace {

std::string make_token() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may fill fewer bytes than asked, so it loops, and an interrupted call is retried.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without a random source every URL would be guessable; refuse to run.
            std::fputs("serve_token: getrandom failed\n", stderr);
            std::abort();
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (unsigned char b : bytes) {
        // High nibble first, so byte 0xa7 becomes "a7".
        token.push_back(hex[b >> 4]);
        token.push_back(hex[b & 15]);
    }
    return token;
}

}  // namespace

const std::string& serve_token() {
    static const std::string token = make_token();  // thread-safe once-only
    return token;
}

std::string protocol_base() { return "epub://localhost/" + serve_token() + "/"; }

}  // namespace brindal
