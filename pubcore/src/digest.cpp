/*
 * SHA-256 through OpenSSL's EVP interface, answered as lowercase hex. It works either in one call
 * over a whole buffer or piece by piece through Sha256, which holds a digest context and a flag
 * that says whether it is still usable. Every OpenSSL failure gives an empty string rather than an
 * error.
 */
#include "pubcore/digest.h"

#include <openssl/evp.h>

namespace pubcore {

// Writes two lowercase digits per byte, high nibble first, so a 32-byte digest gives 64
// characters.
std::string hex_lower(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
    return hex_lower(digest, len);
}

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    bool good = false;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // `good` stays false when the context cannot be made or initialized; update then does nothing
    // and finish_hex answers empty.
    state_->good = state_->ctx && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view piece) {
    if (state_->good && EVP_DigestUpdate(state_->ctx, piece.data(), piece.size()) != 1) state_->good = false;
}

std::string Sha256::finish_hex() {
    if (!state_->good) return {};
    // Cleared before finishing, so a later update does nothing and a second finish_hex answers
    // empty instead of reusing a spent context.
    state_->good = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(state_->ctx, digest, &len) != 1) return {};
    return hex_lower(digest, len);
}

}  // namespace pubcore
