// The stored form of a password (RQE_USER.PSD): the support library's text encoding of a
// 24-byte block, a random 32-bit nonce (little-endian) and the support library's digest of
// password + "<lower-case account>_<nonce %08X>_<install salt %08X>" in UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 32-bit value from the system's random source; none when it cannot give one.
std::optional<uint32_t> RandomUInt32();

// The text that is digested for a password form.
std::string PasswordDigestInput(std::u16string_view account, std::u16string_view password,
                                uint32_t nonce, uint32_t salt);

// The stored form with the given nonce; empty when the account is empty or the digest or
// the encoding fails.
std::u16string MakePasswordForm(std::u16string_view account, std::u16string_view password,
                                uint32_t salt, uint32_t nonce);

// True when `form` is a stored form of `password` for `account` under `salt`. A form that
// does not decode, or decodes to fewer than 24 bytes, never matches. The digests are
// compared in constant time.
bool VerifyPasswordForm(std::u16string_view form, std::u16string_view account,
                        std::u16string_view password, uint32_t salt);

// Equality of two byte ranges in a time that depends only on their length.
bool ConstantTimeEquals(const void* a, const void* b, size_t length);
