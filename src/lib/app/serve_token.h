// The serving token and the base URL of the "epub" scheme. The token is
// drawn once per process from the system's cryptographic random source, so
// no other local page can guess a publication URL; it never changes until
// the process ends.
#pragma once

#include <string>

namespace brindal {

// 32 lower-case hexadecimal characters, fixed for the life of the process.
const std::string& serve_token();

// "epub://localhost/" + serve_token() + "/".
std::string protocol_base();

}  // namespace brindal
