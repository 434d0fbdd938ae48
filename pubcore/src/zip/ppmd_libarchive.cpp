// PPMd entries (method 98): libarchive opens the archive file itself and
// reads the one entry of that name.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include "zip/codecs.h"

namespace pubcore::zipcodec {

namespace {
std::string archive_text(archive* a, const char* fallback) {
    const char* s = archive_error_string(a);
    return s ? s : fallback;
}

// libarchive turns UTF-8 names into the current locale's charset and gives
// up on names that charset cannot hold (every non-ASCII name under "C").
// A UTF-8 locale for this thread alone keeps the names as stored.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~Utf8ThreadLocale() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

bool same_name(archive_entry* ae, const std::string& name) {
    const char* raw = archive_entry_pathname(ae);
    if (raw && name == raw) return true;
    const char* utf8 = archive_entry_pathname_utf8(ae);
    return utf8 && name == utf8;
}
}  // namespace

Status decode_ppmd(const std::string& archive_path, const ZipEntry& entry, Output& out) {
    Utf8ThreadLocale utf8_names;
    archive* a = archive_read_new();
    if (!a) return fail("cannot start the PPMd decoder");
    struct Free {
        archive* a;
        ~Free() { archive_read_free(a); }
    } free_a{a};
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fail(archive_text(a, "cannot open the archive for PPMd decoding"));
    archive_entry* ae = nullptr;
    for (;;) {
        int r = archive_read_next_header(a, &ae);
        if (r == ARCHIVE_EOF) return fail("PPMd entry not found by the PPMd decoder");
        if (r < ARCHIVE_WARN) return fail("PPMd data is damaged: " + archive_text(a, "unreadable header"));
        if (same_name(ae, entry.name)) break;
    }
    char buf[64 * 1024];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n < 0) return fail("PPMd data is damaged: " + archive_text(a, "read error"));
        if (n == 0) return ok_status();
        if (!out.append(buf, static_cast<size_t>(n))) return past_declared_size(out);
    }
}

}  // namespace pubcore::zipcodec
