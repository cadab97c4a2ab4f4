/*
 * Builds and checks the stored form of a password: four nonce bytes, then a digest over password,
 * account, nonce and salt, all encoded as text. MakePasswordForm and VerifyPasswordForm share one
 * digest input, so any change to it makes the forms already stored stop verifying.
 */
#include "records/accounts/password_form.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "os/format.h"
#include "os/text.h"
#include "support/morlin.h"

std::optional<uint32_t> RandomUInt32() {
    uint8_t bytes[4];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all four are there; other errors give no value.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::string PasswordDigestInput(std::u16string_view account, std::u16string_view password,
                                uint32_t nonce, uint32_t salt) {
    std::u16string text(password);
    // For account Ann, nonce 0x1F and salt 2, the text added after the password is
    // ann_0000001F_00000002. Lower-casing lets the account be typed in either case.
    text += os::Format(u"%s_%08X_%08X", os::ToLower(account), nonce, salt);
    return os::ToUtf8(text);
}

namespace {

std::vector<uint8_t> DigestFor(std::u16string_view account, std::u16string_view password,
                               uint32_t nonce, uint32_t salt) {
    std::string input = PasswordDigestInput(account, password, nonce, salt);
    return morlin::Digest(input.data(), input.size());
}

}  // namespace

std::u16string MakePasswordForm(std::u16string_view account, std::u16string_view password,
                                uint32_t salt, uint32_t nonce) {
    if (account.empty()) return {};
    std::vector<uint8_t> digest = DigestFor(account, password, nonce, salt);
    // The copy below takes kDigestSize bytes, so a shorter digest ends in an empty form.
    if (digest.size() < morlin::kDigestSize) return {};
    std::array<uint8_t, morlin::kEncodedBlockSize> block{};
    for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(nonce >> (8 * i));
    std::memcpy(block.data() + 4, digest.data(), morlin::kDigestSize);
    return os::FromUtf8(morlin::EncodeText(block));
}

bool VerifyPasswordForm(std::u16string_view form, std::u16string_view account,
                        std::u16string_view password, uint32_t salt) {
    if (account.empty()) return false;
    std::vector<uint8_t> stored;
    if (!morlin::DecodeText(os::ToUtf8(form), stored) || stored.size() < morlin::kEncodedBlockSize)
        return false;
    // Reverses the low-byte-first layout of MakePasswordForm: bytes 78 56 34 12 give 0x12345678.
    // The last byte is widened to unsigned first, as its shift could reach the sign bit of an int.
    uint32_t nonce = stored[0] | stored[1] << 8 | stored[2] << 16 | uint32_t{stored[3]} << 24;
    std::vector<uint8_t> digest = DigestFor(account, password, nonce, salt);
    if (digest.size() < morlin::kDigestSize) return false;
    return ConstantTimeEquals(digest.data(), stored.data() + 4, morlin::kDigestSize);
}

bool ConstantTimeEquals(const void* a, const void* b, size_t length) {
    const volatile uint8_t* x = static_cast<const uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const uint8_t*>(b);
    uint8_t diff = 0;
    // Differences are gathered over the full length with no early exit, so the time taken does not
    // tell where the first mismatch lies.
    for (size_t i = 0; i < length; ++i) diff |= x[i] ^ y[i];
    return diff == 0;
}
