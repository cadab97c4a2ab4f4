/*
 * Derives the two codes of a password reset. The request code comes from a SHA-256 over account,
 * salt and stored password form; the reset code comes from an HMAC over the request code's digits
 * under a key, and ResetCodeMatches computes it again to compare it with what was typed. Both keep
 * the first ten bytes of their hash. Because the stored form is hashed in, a changed form leads to
 * other codes.
 */
#include "records/accounts/reset_code.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "os/format.h"
#include "os/text.h"
#include "records/accounts/password_form.h"

namespace {

constexpr size_t kCodeBytes = 10;
constexpr size_t kCodeDigits = kCodeBytes * 2;

std::u16string FormatCode(const uint8_t* bytes) {
    std::u16string digits;
    for (size_t i = 0; i < kCodeBytes; ++i) digits += os::Format(u"%02X", bytes[i]);
    std::u16string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Dashes go before digits 5, 10 and 15 counted from 0, which gives four groups of five.
        if (i > 0 && i % 5 == 0) grouped += u'-';
        grouped += digits[i];
    }
    return grouped;
}

// The 20 digits of a code in upper case, or empty when the text is not a code.
std::string CodeDigits(std::u16string_view text) {
    std::string digits;
    for (char16_t c : text) {
        if (c == u'-' || os::IsSpace(c)) continue;
        if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return {};
        digits += static_cast<char>(c);
        // Overlong text is given up at the 21st digit instead of being collected to its end.
        if (digits.size() > kCodeDigits) return {};
    }
    return digits.size() == kCodeDigits ? digits : std::string();
}

}  // namespace

std::u16string MakeResetRequestCode(std::u16string_view account, uint32_t salt,
                                    std::u16string_view storedForm) {
    if (account.empty()) return {};
    std::string input = "reset-request";
    // The NUL between fields keeps their borders in the hash, so shifting a character from one
    // field to the next changes the input. It is added as a char, since a string literal would end
    // at it.
    input += '\0';
    input += os::ToUtf8(os::ToLower(account));
    input += '\0';
    input += os::FormatA("%08X", salt);
    input += '\0';
    input += os::ToUtf8(storedForm);
    uint8_t hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(input.data()), input.size(), hash);
    return FormatCode(hash);
}

std::u16string MakeResetCode(std::u16string_view key, std::u16string_view requestCode) {
    // Hashing the bare digits gives the same code however the dashes, spaces and letter case of
    // the request code were entered.
    std::string digits = CodeDigits(requestCode);
    if (key.empty() || digits.empty()) return {};
    std::string keyBytes = os::ToUtf8(key);
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (HMAC(EVP_sha256(), keyBytes.data(), static_cast<int>(keyBytes.size()),
             reinterpret_cast<const uint8_t*>(digits.data()), digits.size(), mac,
             &macLength) == nullptr ||
        macLength < kCodeBytes)
        return {};
    return FormatCode(mac);
}

bool ResetCodeMatches(std::u16string_view key, std::u16string_view requestCode,
                      std::u16string_view typed) {
    std::string expected = os::ToUtf8(MakeResetCode(key, requestCode));
    std::string got = CodeDigits(typed);
    // Two empty strings would compare equal below, so an empty key, a malformed request code or
    // typed text that is no code must end here.
    if (expected.empty() || got.empty()) return false;
    std::string want = CodeDigits(os::FromUtf8(expected));
    return want.size() == got.size() && ConstantTimeEquals(want.data(), got.data(), got.size());
}
