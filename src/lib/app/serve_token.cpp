#include "lib/app/serve_token.h"

#include "lib/app/random_token.h"

namespace brindal {

const std::string& serve_token() {
    // Without a random source every URL would be guessable: random_hex_token
    // stops the process instead.
    static const std::string token = random_hex_token();  // thread-safe once-only
    return token;
}

std::string protocol_base() { return "epub://localhost/" + serve_token() + "/"; }

}  // namespace brindal
