#include "ui/error_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "lang_fixture.h"
#include "os/text.h"

namespace ui::testing {
namespace {

using ErrorReasonTest = LanguageFolder;

// The errors a refused save, delete, backup or import meets on a disk or a share.
constexpr int kBoxErrors[] = {EACCES, EPERM,  ENOENT, EROFS,     ENOSPC, EBUSY,        ETXTBSY, EEXIST,
                              ENOTDIR, EISDIR, ELOOP, EDQUOT,    EIO,    ENOTEMPTY,    EXDEV,   ENAMETOOLONG,
                              EMFILE,  ENOMEM, EFBIG, ESTALE,    ENODEV, ETIMEDOUT,    ENOTCONN};

bool AllAscii(const std::u16string& text) {
    for (char16_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// Each in the program's own words in both languages, whatever the C library's catalogues say;
// the rest in the C library's words.
TEST_F(ErrorReasonTest, TheErrorsOfTheJobsHaveTheProgramsOwnTextInEachLanguage) {
    std::error_code ec;
    fs::copy_file(fs::path(HW_LANG_DIR) / "English.dll", Lang("English.dll"), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(ScanLanguageDlls());

    std::map<int, std::u16string> chinese;
    for (int error : kBoxErrors) {
        SCOPED_TRACE(std::strerror(error));
        ASSERT_NE(ErrorReasonStringId(error), 0u);
        chinese[error] = ErrorReason(error);
        EXPECT_FALSE(chinese[error].empty());
        EXPECT_FALSE(AllAscii(chinese[error])) << os::ToUtf8(chinese[error]);
    }
    EXPECT_EQ(ErrorReason(ENOEXEC), os::FromUtf8(std::strerror(ENOEXEC))) << "no text of its own";

    ASSERT_NE(SelectLanguageByAbbr(u"Enu"), nullptr);
    for (int error : kBoxErrors) {
        SCOPED_TRACE(std::strerror(error));
        const std::u16string english = ErrorReason(error);
        EXPECT_FALSE(english.empty());
        EXPECT_TRUE(AllAscii(english)) << os::ToUtf8(english);
        EXPECT_NE(english, chinese[error]);
    }
    EXPECT_EQ(ErrorReason(EACCES), ErrorReason(EPERM)) << "no right, however the system says it";
    EXPECT_EQ(ErrorReason(ENOEXEC), os::FromUtf8(std::strerror(ENOEXEC)));

    // A library without the texts (one made before them) leaves them to the C library.
    WriteLibrary("French.dll", u"Français", u"35211", u"Fra");
    ASSERT_TRUE(ScanLanguageDlls());
    ASSERT_NE(SelectLanguageByAbbr(u"Fra"), nullptr);
    EXPECT_EQ(ErrorReason(ENOENT), os::FromUtf8(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace ui::testing
