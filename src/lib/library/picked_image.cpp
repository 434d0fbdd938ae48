/*
 * Reads the picked image under the size cap, takes its type from its content, and builds a base64
 * "data:" URL from it.
 */
#include "lib/library/picked_image.h"

#include <openssl/evp.h>

#include "lib/library/file_ops.h"
#include "lib/library/image_mime.h"

namespace brindal {

std::string base64_encode(std::string_view bytes) {
    // Every 3 input bytes become 4 characters, rounded up: 10 bytes give 4 * 4 = 16.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

pubcore::Result<std::string> image_data_url(const std::string& path) {
    auto read = read_whole_file(path, kMaxPickedImageBytes);
    if (!read.bytes) {
        if (read.too_large)
            return pubcore::fail("이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.");
        return pubcore::fail("이미지를 읽지 못했습니다: " + read.error);
    }
    std::string_view mime = image_mime(*read.bytes);
    // The content decides the type, so a file with an image extension but other bytes is still
    // refused.
    if (!mime.starts_with("image/")) return pubcore::fail("이미지 파일이 아닙니다.");
    return "data:" + std::string(mime) + ";base64," + base64_encode(*read.bytes);
}

}  // namespace brindal
