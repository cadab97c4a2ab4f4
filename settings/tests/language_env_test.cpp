// The test binary's program folder: a private folder with the program's language libraries
// in "Lang", scanned once, so the settings see the languages the program ships with.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/language.h"

namespace {

class LanguageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "progXXXXXX").string();
        folder_ = mkdtemp(tmpl.data());
        std::filesystem::create_directories(folder_ / "Lang");
        for (const auto& e : std::filesystem::directory_iterator(HW_LANG_DIR))
            std::filesystem::copy_file(e.path(), folder_ / "Lang" / e.path().filename());
        ui::LanguageEnvironment env;
        const std::filesystem::path f = folder_;
        env.appFolder = [f] { return f; };
        env.userUILanguage = [] { return uint16_t{2052}; };
        ui::SetLanguageEnvironment(env);
        ASSERT_TRUE(ui::ScanLanguageDlls());
        ui::SelectLanguageForUser(false);
    }
    void TearDown() override {
        ui::ResetLanguageState();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    std::filesystem::path folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LanguageEnvironment);

TEST(LanguageEnvironment, ShippedLanguagesAreKnown) {
    EXPECT_GE(ui::GetLanguageList().size(), 2u);
    EXPECT_EQ(ui::GetCurrentLanguageId(), 2052);
}

}  // namespace
