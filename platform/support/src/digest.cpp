// The digest guards stored passwords, so it is a deliberately slow key derivation rather
// than a plain hash: PBKDF2-HMAC-SHA-256 with a fixed domain salt. Callers already mix a
// per-user nonce and an install salt into the input; the domain salt only keeps these
// digests apart from any other use of the same construction.
#include <openssl/evp.h>

#include <climits>

#include "digest_params.h"
#include "entries.h"

namespace morlin_impl {

int32_t Digest(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t outSize) noexcept {
    if (out == nullptr || outSize < kDigestLength || (data == nullptr && length != 0) ||
        length > INT_MAX)
        return 0;
    static const unsigned char kEmpty[1] = {0};
    const char* pass = reinterpret_cast<const char*>(length != 0 ? data : kEmpty);
    if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(length),
                          reinterpret_cast<const unsigned char*>(kDigestSalt),
                          static_cast<int>(sizeof kDigestSalt - 1), kDigestIterations, EVP_sha256(),
                          static_cast<int>(kDigestLength), out) != 1)
        return 0;
    return static_cast<int32_t>(kDigestLength);
}

}  // namespace morlin_impl
