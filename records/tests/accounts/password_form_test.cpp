/*
 * Checks the stored password form and the reset codes on fixed inputs, without a database. The
 * form tests follow a password from the text that is digested, through the encoded block, to the
 * account, password and salt it verifies under. The reset tests make a request code from an
 * account and its form, then a keyed answer to it, and check which typed variants match.
 */
#include "records/accounts/password_form.h"

#include <gtest/gtest.h>

#include "os/text.h"
#include "records/accounts/reset_code.h"
#include "support/morlin.h"

namespace {

TEST(PasswordForm, DigestInputIsPasswordThenLowerAccountNonceAndSaltInUtf8) {
    EXPECT_EQ(PasswordDigestInput(u"AdMin", u"pw", 0x2A, 0xDEADBEEF), "pwadmin_0000002A_DEADBEEF");
    // Non-ASCII survives the conversion (no lossy code page).
    EXPECT_EQ(PasswordDigestInput(u"医生", u"密码", 1, 2), os::ToUtf8(u"密码医生_00000001_00000002"));
}

TEST(PasswordForm, FormIsNonceAndDigestAndVerifiesOnlyUnderItsSalt) {
    // The salt comes before the nonce here, but PasswordDigestInput below takes the nonce first;
    // swapped arguments would still compile.
    std::u16string form = MakePasswordForm(u"Doctor", u"secret", 0x11223344, 0xA1B2C3D4);
    ASSERT_EQ(form.size(), 32u);
    std::vector<uint8_t> block;
    ASSERT_TRUE(morlin::DecodeText(os::ToUtf8(form), block));
    // 4 bytes of nonce and 20 of digest; 24 bytes make the 32 characters of the form.
    ASSERT_EQ(block.size(), 24u);
    EXPECT_EQ(block[0], 0xD4);  // nonce little-endian
    EXPECT_EQ(block[3], 0xA1);
    std::string input = PasswordDigestInput(u"doctor", u"secret", 0xA1B2C3D4, 0x11223344);
    std::vector<uint8_t> digest = morlin::Digest(input.data(), input.size());
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), block.begin() + 4));

    EXPECT_TRUE(VerifyPasswordForm(form, u"DOCTOR", u"secret", 0x11223344));
    EXPECT_FALSE(VerifyPasswordForm(form, u"doctor", u"Secret", 0x11223344));
    EXPECT_FALSE(VerifyPasswordForm(form, u"doctor", u"secret", 0x11223345));
    EXPECT_FALSE(VerifyPasswordForm(form, u"other", u"secret", 0x11223344));
}

TEST(PasswordForm, DamagedFormsNeverMatch) {
    std::u16string form = MakePasswordForm(u"a", u"", 7, 9);
    for (std::u16string bad : {std::u16string(), form.substr(0, 28), form + u"!", std::u16string(u"not base64 at all!"),
                               form.substr(0, 31)}) {
        EXPECT_FALSE(VerifyPasswordForm(bad, u"a", u"", 7)) << os::ToUtf8(bad);
    }
    // The whole form still verifies, so the refusals above come from the damage.
    EXPECT_TRUE(VerifyPasswordForm(form, u"a", u"", 7));
}

TEST(PasswordForm, RandomSourceGivesVaryingValues) {
    auto a = RandomUInt32(), b = RandomUInt32(), c = RandomUInt32();
    ASSERT_TRUE(a && b && c);
    // Two equal values can happen by chance, so only three equal ones count as a failure.
    EXPECT_FALSE(*a == *b && *b == *c);
}

TEST(ResetCode, CodeIsKeyedAndBoundToTheRequest) {
    std::u16string request = MakeResetRequestCode(u"Doctor", 5, u"FORM");
    // Known answers computed independently (Python hashlib / hmac).
    ASSERT_EQ(request, u"04121-6DB5F-B9904-6126A");
    EXPECT_EQ(MakeResetCode(u"key", request), u"AFBBE-46604-763AA-A4AE3");
    EXPECT_EQ(request, MakeResetRequestCode(u"doctor", 5, u"FORM"));
    EXPECT_NE(request, MakeResetRequestCode(u"doctor", 6, u"FORM"));
    EXPECT_NE(request, MakeResetRequestCode(u"doctor", 5, u"FORM2"));

    std::u16string code = MakeResetCode(u"key", request);
    EXPECT_TRUE(ResetCodeMatches(u"key", request, code));
    // People retype codes, so lower case, missing hyphens and blanks around the code are accepted.
    std::u16string loose = os::ToLower(code);
    std::erase(loose, u'-');
    EXPECT_TRUE(ResetCodeMatches(u"key", request, u" " + loose + u" "));
    EXPECT_FALSE(ResetCodeMatches(u"key2", request, code));
    EXPECT_FALSE(ResetCodeMatches(u"", request, code));
    EXPECT_FALSE(ResetCodeMatches(u"", request, u""));
    EXPECT_FALSE(ResetCodeMatches(u"key", MakeResetRequestCode(u"other", 5, u"FORM"), code));
    // The code has 23 characters, so this one lacks just its last; a matching beginning is not
    // enough.
    EXPECT_FALSE(ResetCodeMatches(u"key", request, code.substr(0, 22)));
}

}  // namespace
