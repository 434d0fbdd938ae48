/*
 * Wraps the dialog function supplied by the window layer. pick_publication records the chosen path
 * in PickedPaths under its mutex before answering with it, and pick_image turns the chosen file
 * into a data URL. extension_pattern builds case-blind patterns for a dialog filter.
 */
#include "lib/library/pickers.h"

#include "lib/library/picked_image.h"
#include "lib/text/ascii_text.h"
#include "pubcore/paths.h"

namespace brindal {

namespace {
pubcore::Result<std::optional<std::string>> ask(const PickFile& pick_file, FileFilter filter) {
    // An empty PickFile is reported as an error instead of being called.
    if (!pick_file) return pubcore::fail("file dialog unavailable");
    return pick_file(filter);
}
}  // namespace

std::string extension_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // For a character with no case, lower and upper are equal and it is copied unchanged: "7z"
        // gives "*.7[zZ]".
        char lower = ascii_lower(c), upper = ascii_upper(c);
        if (lower != upper)
            pattern += {'[', lower, upper, ']'};
        else
            pattern += c;
    }
    return pattern;
}

pubcore::Result<std::optional<std::string>> pick_publication(const std::vector<std::string>& extensions,
                                                             PickedPaths& picked, const PickFile& pick_file) {
    auto chosen = ask(pick_file, {"책", extensions});
    if (!chosen || !*chosen) return chosen;
    {
        std::lock_guard lock(picked.mutex);
        // The exact chosen bytes are stored, while the answer below is converted lossily to UTF-8
        // for the page.
        picked.paths.insert(**chosen);
    }
    return std::optional<std::string>(pubcore::utf8_lossy(**chosen));
}

pubcore::Result<std::optional<std::string>> pick_image(const PickFile& pick_file) {
    auto chosen = ask(pick_file, {"이미지", {"png", "jpg", "jpeg", "gif", "webp"}});
    if (!chosen || !*chosen) return chosen;
    auto url = image_data_url(**chosen);
    if (!url) return pubcore::fail(url.error());
    return std::optional<std::string>(std::move(*url));
}

}  // namespace brindal
