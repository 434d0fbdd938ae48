// Publication documents reach the web view's XML parser (the navigator's,
// the page's, an <img> of an SVG file) only when their own entities stay
// within the publication core's bounds: that parser has none, and a chapter
// of a kilobyte that declares entities of entities ("billion laughs") or
// one large entity used many times holds the window at full CPU for good.
// Such a document is answered by a short one in its place that says why,
// so that the rest of the book still reads.
#pragma once

#include <string_view>

#include "pubcore/result.h"

namespace brindal {

// The sentence the document put in place of a refused one says.
inline constexpr std::string_view kRefusedDocumentText =
    "이 부분은 보여 드릴 수 없습니다: 문서가 선언한 엔티티가 안전한 한도를 넘어 펼쳐집니다.";

// Whether the bytes open like a markup document: "<" after any byte-order
// mark and white space, in UTF-8 (or an ASCII-based encoding) or UTF-16.
bool looks_like_markup(std::string_view bytes);

// Whether a document whose first bytes are `head` may open like one: it
// does, or nothing but white space (and byte-order marks and zeros) has come.
bool may_open_markup(std::string_view head);

// The bytes of the resource at `sub`, served as `mime`, when they may reach
// a parser; else the document in their place (an SVG image for an SVG
// file, XHTML for anything else), with the refusal logged.
pubcore::Bytes guarded_document(pubcore::Bytes bytes, std::string_view mime, std::string_view sub);

}  // namespace brindal
