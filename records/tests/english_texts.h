// The suite reads the program's texts in English, the language its tests were written against:
// the English library the build makes is current from the suite's start (the environment is
// registered in job_texts_test.cpp). A test that reads the built-in language's texts holds a
// BuiltinLanguage while it does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ui/language.h"

namespace records_testing {

inline std::filesystem::path& ProgramFolder() {
    static std::filesystem::path folder;
    return folder;
}

// Makes the English library current; false where it cannot be found.
inline bool SelectEnglish() {
    ui::LanguageEnvironment env;
    env.appFolder = [] { return ProgramFolder(); };
    ui::SetLanguageEnvironment(env);
    return ui::ScanLanguageDlls() && ui::SelectLanguageByAbbr(u"Enu") != nullptr;
}

class EnglishTexts : public ::testing::Environment {
public:
    void SetUp() override {
        namespace fs = std::filesystem;
        ProgramFolder() = fs::path(::testing::TempDir()) / ("records_lang_" + std::to_string(::getpid()));
        fs::create_directories(ProgramFolder() / "Lang");
        std::error_code ec;
        fs::copy_file(fs::path(HW_LANG_DIR) / "English.dll", ProgramFolder() / "Lang" / "English.dll",
                      fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(SelectEnglish());
    }
    void TearDown() override {
        ui::ResetLanguageState();
        ui::SetLanguageEnvironment({});
        std::error_code ec;
        std::filesystem::remove_all(ProgramFolder(), ec);
    }
};

class BuiltinLanguage {
public:
    BuiltinLanguage() { ui::ResetLanguageState(); }
    ~BuiltinLanguage() { EXPECT_TRUE(SelectEnglish()); }
    BuiltinLanguage(const BuiltinLanguage&) = delete;
    BuiltinLanguage& operator=(const BuiltinLanguage&) = delete;
};

}  // namespace records_testing
