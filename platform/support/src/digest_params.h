// Parameters of the digest. Changing any of them makes every stored password unreadable.
#pragma once

#include <cstdint>

namespace morlin_impl {

constexpr uint32_t kDigestLength = 20;
constexpr char kDigestSalt[] = "holter-workstation/support/digest/v1";
// About 50 ms per digest on the reference workstation: slow for a guesser, unnoticed at
// login.
constexpr int kDigestIterations = 230000;

}  // namespace morlin_impl
