// The non-EPUB publication readers: PDF files, Readium Web Publication
// packages, W3C Lightweight Packaging Format audiobooks and DAISY 2.02 /
// DAISY 3 talking books in a ZIP. open_any (book.h) probes a file and hands
// it to one of these; each builds a complete Book or answers one error text,
// and none keeps a file open or any state once it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "pubcore/book.h"
#include "pubcore/manifest.h"
#include "pubcore/zip.h"

namespace pubcore {

// ---- PDF and packages -------------------------------------------------------

// A plain PDF file: one reading-order link "publication.pdf", titled by the
// file name without its extension, and no positions.
Book pdf_book(const std::string& path);
// The title a PDF file gets from its path ("PDF" when there is no file name).
std::string pdf_title(std::string_view path);

// A ZIP holding "manifest.json": the package's own manifest with its links
// replaced by the self and position-list links.
Result<Book> rwpm_package(const ZipArchive& archive, const std::string& path);

// A ZIP holding "publication.json" (in practice an audiobook).
Result<Book> lpf_package(const ZipArchive& archive, const std::string& path);

// The plain text of a W3C localizable string (a text, an array of them or
// an object with a "value"); nothing when the value holds none.
std::optional<std::string> w3c_name(const nlohmann::json& value);

// One manifest link {"href", "type", "title"?, "duration"?} from a W3C
// linked resource (a URL text or an object with a "url"); nothing otherwise.
std::optional<nlohmann::json> w3c_link(const nlohmann::json& value);

// Seconds of an ISO 8601 time-only duration ("PT1H2M3.5S", case-insensitive
// units); nothing when the text is not of that form.
std::optional<double> parse_w3c_duration(std::string_view text);

// Parses a package's JSON entry. Errors read "<entry_name> 파싱 실패: <cause>";
// nesting deeper than kMaxJsonNesting is refused before parsing, since the
// JSON reader (and every later writer) recurses once per level.
inline constexpr int kMaxJsonNesting = 512;
Result<nlohmann::json> parse_package_json(std::string_view text, std::string_view entry_name);

// Sizes of the archive's entries, as its directory states them.
SizeSource zip_entry_sizes(const ZipArchive& archive);

// ---- DAISY ---------------------------------------------------------------

// What one SMIL file points at: the first text target in scope (a container
// path, with "#fragment" when the SMIL gave one) and every audio file of the
// whole document, in order, duplicates kept.
struct SmilTargets {
    std::optional<std::string> text;
    std::vector<std::string> audio;
};

// One SMIL file read once: its audio files and the text target of every
// scope a fragment can name, so many links into one big SMIL file cost one
// parse rather than one each.
struct SmilIndex {
    std::optional<std::string> first_text;  // text target of the whole document
    // id -> text target of the first element carrying that id
    std::unordered_map<std::string, std::optional<std::string>> text_by_id;
    std::vector<std::string> audio;

    std::optional<std::string> text_target(std::optional<std::string_view> fragment) const;
};

// `folder` is the SMIL file's own folder. Never fails: a SMIL file that does
// not parse points at nothing.
SmilIndex index_smil(std::string_view text, std::string_view folder);

// A `fragment` (without "#") narrows the text target to the element with
// that id; an id that names nothing falls back to the whole document.
SmilTargets smil_targets(std::string_view text, std::string_view folder,
                         std::optional<std::string_view> fragment);

// Paths without duplicates, in the order first seen.
struct UniquePaths {
    std::vector<std::string> list;
    std::unordered_set<std::string> seen;
};
// Appends `item` unless an equal text is already in the list.
void push_unique(UniquePaths& paths, const std::string& item);

// One link {"href", "type"} per audio path, in order.
nlohmann::json audio_reading_order(const std::vector<std::string>& paths);

// The ZIP entry name a joined href names: percent-decoded, invalid UTF-8
// replaced. Package hrefs are URL references, entry names are not.
std::string entry_name_of(std::string_view joined_href);

// A DAISY 2.02 book; `ncc_name` is the NCC entry spelled as in the archive.
Result<Book> daisy202(const ZipArchive& archive, const std::string& path, const std::string& ncc_name);

// A DAISY 3 book; `opf_name` is the package entry spelled as in the archive.
// DTBook text is converted to XHTML and kept in the book's memory_resources.
Result<Book> daisy3(const ZipArchive& archive, const std::string& path, const std::string& opf_name);

// SMIL files already read during one table-of-contents rewrite, by entry
// name.
using SmilCache = std::unordered_map<std::string, SmilIndex>;
// DTBook entry name -> href of its converted XHTML document.
using ConversionMap = std::unordered_map<std::string, std::string>;

// A DAISY 3 name for a converted DTBook document: every trailing ".xml"
// dropped, ".converted.xhtml" appended.
std::string converted_name(std::string_view dtbook_path);

// Points the NCX table of contents (SMIL references and direct DTBook
// references) at the converted documents; other hrefs stay as they are.
nlohmann::json remap_daisy3_toc(const nlohmann::json& toc, const ZipArchive& archive, SmilCache& smil_cache,
                                const ConversionMap& conversions);

}  // namespace pubcore
