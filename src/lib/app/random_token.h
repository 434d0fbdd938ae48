// Unguessable names: 32 lower-case hexadecimal characters (128 bits) from
// the system's cryptographic random source. The process stops rather than
// hand out a guessable one.
#pragma once

#include <string>

namespace brindal {

std::string random_hex_token();

}  // namespace brindal
