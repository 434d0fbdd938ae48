/*
 * Wraps HttpFailure::chain with the ": " separator.
 */
#include "lib/net/error_chain.h"

namespace brindal {

std::string error_chain(const http::HttpFailure& failure) { return failure.chain(": "); }

}  // namespace brindal
