/*
 * Decides whether publication bytes may reach a markup parser. looks_like_markup checks whether
 * the first character after white space is "<", in UTF-8 or either UTF-16 byte order.
 * guarded_document runs pubcore's entity check on anything that looks like markup. A refused
 * document is replaced by a short one from stand_in_document. Chapter types then pass through
 * readable_chapter, which leaves them as they are, rewrites them, or replaces them when there is
 * nothing to show, and each such change is logged with the resource path.
 */
#include "lib/serve/markup_guard.h"

#include <string>

#include "lib/app/log.h"
#include "pubcore/readable_chapter.h"
#include "pubcore/xml.h"

namespace brindal {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "<" after white space, with `unit` bytes to a character: its byte at
// `low`, the others zero (UTF-16), or one byte each.
bool opens_with_tag(std::string_view s, size_t unit, size_t low) {
    // The loop stops before a trailing partial unit. An empty string, or one that is all white
    // space, returns false; for example "\n\0<\0" with unit 2 and low 0 returns true.
    for (size_t i = 0; i + unit <= s.size(); i += unit) {
        // Any nonzero byte outside the `low` position means the text is not in this layout, and
        // the scan ends.
        for (size_t k = 0; k < unit; ++k)
            if (k != low && s[i + k] != '\0') return false;
        const char c = s[i + low];
        if (c == '<') return true;
        if (!is_space(c)) return false;
    }
    return false;
}

}  // namespace

std::string stand_in_document(std::string_view mime, std::string_view said) {
    const std::string text(said);
    // HTML gets a doctype, SVG a 640 by 48 image holding the text as one line, and every other
    // type an XHTML document with an XML declaration.
    if (mime == "text/html")
        return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>" + text + "</title></head><body><p>" +
               text + "</p></body></html>";
    if (mime == "image/svg+xml")
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"48\" viewBox=\"0 0 640 48\">"
               "<text x=\"8\" y=\"30\" font-size=\"16\">" + text + "</text></svg>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta charset=\"utf-8\"/><title>" + text +
           "</title></head><body><p>" + text + "</p></body></html>";
}

bool is_chapter_type(std::string_view mime) { return mime == "application/xhtml+xml" || mime == "text/html"; }

bool looks_like_markup(std::string_view head) {
    // The byte-order mark picks the layout: EF BB BF means single bytes, FF FE little-endian pairs
    // with the character first, and FE FF big-endian pairs with it second.
    if (head.starts_with("\xEF\xBB\xBF")) return opens_with_tag(head.substr(3), 1, 0);
    if (head.starts_with("\xFF\xFE")) return opens_with_tag(head.substr(2), 2, 0);
    if (head.starts_with("\xFE\xFF")) return opens_with_tag(head.substr(2), 2, 1);
    // UTF-16 without a byte-order mark shows in its first unit's zero byte.
    if (head.size() >= 2 && head[0] != '\0' && head[1] == '\0') return opens_with_tag(head, 2, 0);
    // A leading zero byte means big-endian UTF-16, so the character is the second byte of each
    // pair.
    if (head.size() >= 2 && head[0] == '\0') return opens_with_tag(head, 2, 1);
    return opens_with_tag(head, 1, 0);
}

bool may_open_markup(std::string_view head) {
    if (looks_like_markup(head)) return true;
    // A head made only of white space, zeros and byte-order-mark bytes has not reached its first
    // character yet, so it is not ruled out. For example "\xEF\xBB" and an empty head return true,
    // and "a" returns false.
    for (unsigned char c : head)
        if (!(is_space(static_cast<char>(c)) || c == 0 || c == 0xEF || c == 0xBB || c == 0xBF || c == 0xFE || c == 0xFF))
            return false;
    return true;
}

namespace {

pubcore::Bytes readable(pubcore::Bytes bytes, std::string_view mime, std::string_view sub) {
    // Built once from the header's texts and passed to every readable_chapter call.
    static const pubcore::ChapterNotes notes{std::string(kCutChapterText), std::string(kDeepChapterText),
                                                  std::string(kPlainChapterText)};
    auto chapter = pubcore::readable_chapter(bytes, mime == "text/html", notes);
    const std::string where = "[epub protocol] " + std::string(sub);
    switch (chapter.form) {
        case pubcore::ChapterForm::as_it_is: return bytes;
        case pubcore::ChapterForm::nothing_to_show:
            log_warn(kServeLogTarget, where + ": 보여 줄 내용이 없는 문서 (" + std::to_string(bytes.size()) + " bytes)");
            return stand_in_document(mime, kNothingToShowText);
        case pubcore::ChapterForm::rewritten:
            log_warn(kServeLogTarget, where + ": 고쳐 읽은 문서" + (chapter.plain ? ", 요소 한도부터 글자만" : "") +
                                          (chapter.cut ? ", 크기 한도에서 자름" : "") +
                                          (chapter.deep ? ", 깊이 한도에서 자름" : ""));
            return std::move(chapter.text);
    }
    // Reached only for a form outside the cases above; the bytes are returned unchanged.
    return bytes;
}

}  // namespace

pubcore::Bytes guarded_document(pubcore::Bytes bytes, std::string_view mime, std::string_view sub) {
    const bool chapter = is_chapter_type(mime);
    // A non-chapter type that does not open like markup, such as an image or audio track, passes
    // untouched.
    if (!chapter && !looks_like_markup(bytes)) return bytes;
    if (looks_like_markup(bytes)) {
        // A chapter that does not open like markup skips the entity check but is still read by
        // readable.
        auto checked = pubcore::check_declared_entities(bytes);
        if (!checked) {
            log_warn(kServeLogTarget, "[epub protocol] " + std::string(sub) + " 거부: " + checked.error());
            // An error containing kExternalEntityRefusal selects the external-entity text; any
            // other refusal gets the generic one.
            const bool external = checked.error().find(pubcore::kExternalEntityRefusal) != std::string::npos;
            return stand_in_document(mime, external ? kExternalEntityText : kRefusedDocumentText);
        }
    }
    return chapter ? readable(std::move(bytes), mime, sub) : bytes;
}

}  // namespace brindal
