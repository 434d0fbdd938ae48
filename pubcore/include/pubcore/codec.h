// Resources stored in a coded form, as META-INF/encryption.xml lists them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pubcore/result.h"

namespace pubcore {

inline constexpr std::string_view kBase64Algorithm = "urn:x-brindalvoke:base64";
inline constexpr std::string_view kAes256CbcAlgorithm =
    "http://www.w3.org/2001/04/xmlenc#aes256-cbc";

class Codec {
public:
    virtual ~Codec() = default;
    virtual Result<Bytes> decrypt(const std::optional<Bytes>& key, std::string_view stored) const = 0;
};

// Strict RFC 4648 Base64: padding required, no white space, zero spare bits.
class Base64Codec final : public Codec {
public:
    Result<Bytes> decrypt(const std::optional<Bytes>& key, std::string_view stored) const override;
};

// Strict Base64 decoding; the error is the decoder's description alone.
Result<Bytes> base64_decode_strict(std::string_view text);
std::string base64_encode(std::string_view bytes);

using CodedEntries = std::unordered_map<std::string, std::string>;

// Container path -> algorithm for every EncryptedData; empty on bad XML.
CodedEntries parse_encryption_xml(std::string_view text);
// The same, kept only for the two algorithms this system knows.
CodedEntries protection_entries(std::string_view text);

}  // namespace pubcore
