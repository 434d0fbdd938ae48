/*
 * Fills 16 bytes from getrandom and spells each as two lower-case hex digits, high nibble first,
 * giving 32 characters.
 */
#include "lib/app/random_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace brindal {

std::string random_hex_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop
        // retries until all 16 are filled.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fputs("random_hex_token: getrandom failed\n", stderr);
            std::abort();
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (unsigned char b : bytes) {
        token.push_back(hex[b >> 4]);
        token.push_back(hex[b & 15]);
    }
    return token;
}

}  // namespace brindal
