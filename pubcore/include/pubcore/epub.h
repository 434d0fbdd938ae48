// EPUB 2 and EPUB 3 package reader.
#pragma once

#include <string>

#include "pubcore/book.h"

namespace pubcore::epub {

// Turns an OCF container into a Book.
Result<Book> parse(const std::string& path);

}  // namespace pubcore::epub
