#include "os/plain_name.h"

#include <gtest/gtest.h>

#include <string>

#include "os/text.h"

// One component of a path whatever separator the path was written with: the same rule for a
// name in UTF-16 and in UTF-8.
TEST(PlainName, OneComponentAndNothingThatLeadsOut) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"H260101000001", true}, {"a.rif", true},       {"...", true},         {".stage-x", true},
        {"", false},             {".", false},          {"..", false},         {"a/b", false},
        {"/", false},            {"a\\b", false},       {"..\\x", false},      {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::IsPlainName(std::string_view(c.name)), c.plain) << c.name;
        EXPECT_EQ(os::IsPlainName(std::u16string_view(os::FromUtf8(c.name))), c.plain) << c.name;
    }
}
