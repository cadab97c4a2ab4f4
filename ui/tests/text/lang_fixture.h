// A temporary program folder with language libraries made by the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kit/res_writer.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace ui::testing {

namespace fs = std::filesystem;

// Builds a library image in memory from its string table. The three identifying strings go in
// under ids 120, 119 and 100 and replace entries of the same id in extra; an empty argument leaves
// its id out, which is how tests make an incomplete library.
inline std::vector<uint8_t> LibraryBytes(const std::u16string& name, const std::u16string& xid,
                                         const std::u16string& abbr, std::map<uint32_t, std::u16string> extra = {}) {
    if (!name.empty()) extra[120] = name;
    if (!xid.empty()) extra[119] = xid;
    if (!abbr.empty()) extra[100] = abbr;
    kit::ResWriter w;
    kit::AddStringTable(w, 0, extra);
    return w.Bytes();
}

class LanguageFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run side by side out of each
        // other's folders; leftovers of an earlier run are removed first.
        root_ = fs::path(::testing::TempDir()) /
                ("lang_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "Lang");
        ResetLanguageState();
        ClearCustomResStrings();
        LanguageEnvironment env;
        // The callbacks hold this and read the members when called, so a test can change
        // userLanguage_ after SetUp and the next selection sees it.
        env.appFolder = [this] { return root_; };
        env.userUILanguage = [this] { return userLanguage_; };
        // Records the request and reports success, so no real toolkit catalogue is loaded.
        env.stockTextLoader = [this](uint16_t id) {
            stockTexts_.push_back(id);
            return true;
        };
        SetLanguageEnvironment(env);
    }
    void TearDown() override {
        ResetLanguageState();
        ClearCustomResStrings();
        // The installed callbacks point into this fixture and must be replaced before it is
        // destroyed.
        SetLanguageEnvironment({});
        fs::remove_all(root_);
    }

    fs::path Lang(const std::string& file) const { return root_ / "Lang" / file; }
    void Write(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream out(Lang(file), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteLibrary(const std::string& file, const std::u16string& name, const std::u16string& xid,
                      const std::u16string& abbr, std::map<uint32_t, std::u16string> extra = {}) {
        Write(file, LibraryBytes(name, xid, abbr, std::move(extra)));
    }
    // English, French and Chinese libraries with a few strings of their own.
    void WriteStandardLibraries() {
        // Only English has 414, while 108 differs in each, so the text of 108 tells which library
        // answered. In file name order Chinese is 0, English 1 and French 2.
        WriteLibrary("English.dll", u"English", u"35208", u"Enu", {{108, u"Male"}, {414, u"Isolated PVC"}});
        WriteLibrary("French.dll", u"Français", u"35211", u"Fra", {{108, u"Homme"}});
        WriteLibrary("Chinese.dll", u"简体中文", u"35202", u"Chs", {{108, u"男"}});
    }
    // Compares names exactly; -1 means not listed, an index LoadLanguageDll refuses.
    int IndexOf(const std::u16string& name) const {
        const auto list = GetLanguageList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].LangName == name) return static_cast<int>(i);
        return -1;
    }

    fs::path root_;
    uint16_t userLanguage_ = 2052;
    // LANGIDs in the order in which their stock texts were requested.
    std::vector<uint16_t> stockTexts_;
};

}  // namespace ui::testing
