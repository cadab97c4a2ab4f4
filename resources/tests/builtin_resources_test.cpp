/*
 * Loads the embedded module and the language libraries found under HW_LANG_DIR, then reads strings
 * from them by id. One test pins each module's identity strings and language; the other walks the
 * built-in ids and compares each text with its English counterpart.
 */
#include <gtest/gtest.h>

#include "kit/res_module.h"
#include "os/format.h"
#include "os/text.h"
#include "resources/builtin_module.h"

namespace {

std::unique_ptr<kit::ResModule> Builtin() {
    auto bytes = resources::BuiltinModuleBytes();
    return kit::ResModule::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::unique_ptr<kit::ResModule> Library(const char* name) {
    return kit::ResModule::LoadFile(std::filesystem::path(HW_LANG_DIR) / name);
}

// The result of LoadString is dropped, so a failed lookup shows up only through the caller's
// comparison.
std::u16string Str(const kit::ResModule& m, uint32_t id) {
    std::u16string s;
    m.LoadString(id, s);
    return s;
}

TEST(BuiltinResources, CarryTheirIdentityStrings) {
    struct Case {
        std::unique_ptr<kit::ResModule> module;
        std::u16string name, xid, abbr;
        uint16_t language;
    } cases[] = {
        {Builtin(), u"简体中文", u"35202", u"Chs", 2052},
        {Library("Chinese.dll"), u"简体中文", u"35202", u"Chs", 2052},
        {Library("English.dll"), u"English", u"35208", u"Enu", 1033},
    };
    for (const auto& c : cases) {
        // Stops the test before a module that failed to load is dereferenced below.
        ASSERT_TRUE(c.module);
        EXPECT_EQ(Str(*c.module, 120), c.name);
        EXPECT_EQ(Str(*c.module, 119), c.xid);
        EXPECT_EQ(Str(*c.module, 100), c.abbr);
        for (const auto& e : c.module->Entries()) EXPECT_EQ(e.language, c.language);
    }
}

TEST(BuiltinResources, EnglishLibraryTranslatesEveryBuiltinStringWithTheSameConversions) {
    auto zh = Builtin();
    auto en = Library("English.dll");
    ASSERT_TRUE(zh && en);
    // A mismatch here does not end the test; the loop still runs over the built-in ids.
    EXPECT_EQ(zh->StringIds(), en->StringIds());
    for (uint32_t id : zh->StringIds()) {
        // Placeholders are compared by presence, not count or order: %2% in only one text fails,
        // %1% twice against once passes.
        const auto a = Str(*zh, id), b = Str(*en, id);
        EXPECT_EQ(os::FormatSignature(a), os::FormatSignature(b)) << "string " << id;
        // Boost.Format placeholders (%1%, %2%) must survive translation too.
        for (const char16_t* p : {u"%1%", u"%2%"})
            EXPECT_EQ(a.find(p) == std::u16string::npos, b.find(p) == std::u16string::npos) << "string " << id;
    }
}

}  // namespace
