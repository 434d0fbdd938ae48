// Publication documents reach the web view's XML parser (the navigator's,
// the page's, an <img> of an SVG file) only when their own entities stay
// within the publication core's bounds: that parser has none, and a chapter
// of a kilobyte that declares entities of entities ("billion laughs") or
// one large entity used many times holds the window at full CPU for good.
// Such a document is answered by a short one in its place that says why,
// so that the rest of the book still reads. A chapter goes on to be read as
// a lenient reader reads it (pubcore/readable_chapter.h): one that is not
// well-formed reaches the page rewritten, one past the bounds reduced, one
// with nothing to show as a short page that says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "pubcore/readable_chapter.h"
#include "pubcore/result.h"

namespace brindal {

// What the document put in place of a refused one says: its entities
// expand past the bounds, or it uses an external entity.
inline constexpr std::string_view kRefusedDocumentText =
    "이 부분은 보여 드릴 수 없습니다: 문서가 선언한 엔티티가 안전한 한도를 넘어 펼쳐집니다.";
inline constexpr std::string_view kExternalEntityText =
    "이 부분은 보여 드릴 수 없습니다: 문서가 쓸 수 없는 엔티티를 선언합니다.";
// What a chapter with nothing to show says in its place.
inline constexpr std::string_view kNothingToShowText =
    "이 부분은 보여 드릴 수 없습니다: 문서가 비어 있거나 보여 드릴 내용이 없습니다.";
// What a reduced chapter ends with: it went on past the size bound, or it
// nested past the depth bound.
inline constexpr std::string_view kCutChapterText =
    "이 부분은 너무 길어 앞부분만 보여 드립니다.";
inline constexpr std::string_view kDeepChapterText =
    "이 부분은 너무 깊이 겹쳐 있어 앞부분만 보여 드립니다.";
// What a chapter says where it goes on past the element bound as plain
// text, its pictures, links and styling left out.
inline constexpr std::string_view kPlainChapterText =
    "이 부분은 길어 여기부터는 글자만 보여 드립니다.";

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

// How much of a chapter is read: past this it is cut anyway.
inline constexpr uint64_t kChapterReadBytes = 2 * pubcore::ChapterBounds{}.bytes;

// Whether a resource served as `mime` is a chapter as the page reads one.
bool is_chapter_type(std::string_view mime);

// The short XHTML document that says `text` (an SVG image for an SVG file).
std::string stand_in_document(std::string_view mime, std::string_view text);

}  // namespace brindal
