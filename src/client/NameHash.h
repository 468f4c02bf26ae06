#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace client {

// SHA-1 of bytes, 20 bytes long; supplied by whoever has a hash at hand (the loaded TLS library).
using Sha1 = std::function<std::string(std::string_view bytes)>;

// The form in which OpenSSL hashes a Name to index a certificate folder (c_rehash, "openssl
// rehash", Debian's update-ca-certificates): each string value as UTF-8, lower case, without
// blanks at either end and with each run of blanks made one space; every value re-encoded as a
// UTF8String; the RDN sets concatenated without the outer SEQUENCE. Nothing when name (a whole
// DER Name) cannot be read, or a value cannot be converted, as OpenSSL then has no hash either.
std::optional<std::string> canonicalName(std::string_view name);

// The file name stem under which such a folder links the certificates of subject name, as
// "%08x": the first four bytes of the SHA-1 of canonicalName(), read little-endian.
std::optional<std::string> subjectHashName(std::string_view name, const Sha1& sha1);

}  // namespace client
