// SHA-256 digests in lower-case hexadecimal, for whole buffers and for data
// that arrives piece by piece (downloads, installs). One place so every
// caller spells a digest the same way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pubcore {

// Two lower-case hexadecimal digits per byte.
std::string hex_lower(const unsigned char* bytes, size_t n);

// The SHA-256 of `bytes` in lower-case hexadecimal (64 characters).
std::string sha256_hex(std::string_view bytes);

// A running SHA-256: update() with each piece, then finish_hex() once.
// finish_hex() answers an empty string when the digest could not be made.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view piece);
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pubcore
