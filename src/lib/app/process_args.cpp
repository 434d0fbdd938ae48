/*
 * Holds the arguments in one function-local static, which set_process_args replaces wholesale and
 * process_args reads.
 */
#include "lib/app/process_args.h"

namespace brindal {

namespace {
std::vector<std::string>& stored() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void set_process_args(std::vector<std::string> args) { stored() = std::move(args); }
const std::vector<std::string>& process_args() { return stored(); }

}  // namespace brindal
