// A temporary program folder whose Lang folder holds the English library of the build and,
// when a test asks for it, a stale library made from a script.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/testing/wx_test.h"
#include "rescomp/rc_compiler.h"
#include "ui/api_hooks.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace ui::wintest {

namespace fs = std::filesystem;

// A test may call WriteLibrary first, then Select, then Install. The language state is
// process-wide, so it is reset both before and after each test.
class LanguageWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart; a leftover folder of the same name is
        // emptied first.
        root_ = fs::path(::testing::TempDir()) /
                ("uiwin_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "Lang");
        fs::copy_file(fs::path(HW_LANG_DIR) / "English.dll", root_ / "Lang" / "English.dll");
        ResetLanguageState();
        EnsureBuiltinResources();
        LanguageEnvironment env;
        // The lambda captures the fixture, so TearDown must replace this environment before the
        // fixture dies.
        env.appFolder = [this] { return root_; };
        // A fixed value keeps results independent of the machine's own language.
        env.userUILanguage = [] { return uint16_t(2052); };
        SetLanguageEnvironment(env);
    }
    void TearDown() override {
        RemoveApiHooks(hooks_);
        LanguageStringsEnabled = 0;
        FontSubstitution = 0;
        ResetLanguageState();
        SetLanguageEnvironment({});
        fs::remove_all(root_);
    }
    // Compiles the script in memory and writes the module into Lang, where it must be before
    // Select scans.
    void WriteLibrary(const std::string& file, const std::string& script) {
        const auto out = rescomp::CompileRcText(script, ".");
        std::ofstream f(root_ / "Lang" / file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.module.data()), std::streamsize(out.module.size()));
    }
    // A failed assertion leaves only this helper; the calling test continues unless it checks for
    // fatal failures.
    void Select(const std::u16string& abbr) {
        ASSERT_TRUE(ScanLanguageDlls());
        ASSERT_TRUE(SelectLanguageByAbbr(abbr));
    }
    void Install() { ASSERT_TRUE(InstallApiHooks(hooks_)); }

    fs::path root_;
    // Filled by Install and handed back in TearDown, also when a test never installed any hooks.
    ApiHookList hooks_;
};

}  // namespace ui::wintest
