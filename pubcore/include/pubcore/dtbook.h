// DTBook (the text vocabulary of DAISY 3 books) to XHTML, so the book
// navigator can show a DAISY 3 text. A pure function of the document text
// and the book title: structure elements map onto XHTML sections, headings
// get their rank from the nesting of level elements, and every renamed
// element keeps its DTBook name as a "dtb-<name>" class.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "pubcore/result.h"

namespace pubcore {

// The whole XHTML document (UTF-8). Errors: "dtbook 파싱 실패: <parser's
// description>" and "dtbook에 book 요소 없음".
Result<std::string> dtbook_to_xhtml(std::string_view dtbook_text, std::string_view title);

// Appends the XHTML of one DTBook node and its content; `depth` counts the
// enclosing level elements.
void ser_dtbook(const xmlNode* node, std::string& out, int depth);

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; quotes are left alone.
std::string xml_escape(std::string_view text);

}  // namespace pubcore
