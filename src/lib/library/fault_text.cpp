/*
 * Text carrying "(os error " passes through unchanged; any other error becomes the
 * damaged-publication sentence.
 */
#include "lib/library/fault_text.h"

namespace brindal {

bool is_system_fault(std::string_view error) { return error.find("(os error ") != std::string_view::npos; }

std::string reader_text_for(std::string_view error) {
    if (is_system_fault(error)) return std::string(error);
    return kDamagedPublication;
}

}  // namespace brindal
