// Password reset by the vendor. The login dialog shows a request code for an account; the
// vendor answers with a reset code made from that request code under the install's reset
// key; typed as the password, a matching reset code clears the account's password.
//
// The request code is bound to the account, the install salt and the account's current
// stored password form, so a reset code is good for one reset only (the reset makes a new
// form with a new nonce) and for one install. Both codes are 20 upper-case hexadecimal
// digits in groups of five joined by '-'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 of the account (lower case), the salt and the stored form, cut to 10 bytes.
std::u16string MakeResetRequestCode(std::u16string_view account, uint32_t salt,
                                    std::u16string_view storedForm);

// HMAC-SHA-256 of the request code's digits under `key`, cut to 10 bytes; empty when the
// key or the request code is empty or malformed.
std::u16string MakeResetCode(std::u16string_view key, std::u16string_view requestCode);

// True when `typed` is the reset code of `requestCode` under `key`; blanks and '-' in the
// typed text and its case do not matter. Always false with an empty key.
bool ResetCodeMatches(std::u16string_view key, std::u16string_view requestCode,
                      std::u16string_view typed);
