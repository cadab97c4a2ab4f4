// Checks the plain key-code table against the window kit's own key codes.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include "settings/vk_keys.h"

TEST(VkKeys, TableAgreesWithTheKit) {
    struct Case {
        uint32_t vk;
        int kit;
    };
    const Case cases[] = {
        {0x2E, WXK_DELETE}, {0x2D, WXK_INSERT}, {0x26, WXK_UP},      {0x28, WXK_DOWN},
        {0x25, WXK_LEFT},   {0x27, WXK_RIGHT},  {0x21, WXK_PAGEUP},  {0x22, WXK_PAGEDOWN},
        {0x24, WXK_HOME},   {0x23, WXK_END},    {0x1B, WXK_ESCAPE},  {0x0D, WXK_RETURN},
        {0x70, WXK_F1},     {0x77, WXK_F8},     {0x87, WXK_F24},     {0x60, WXK_NUMPAD0},
        {0x6F, WXK_DIVIDE}, {0x90, WXK_NUMLOCK}, {0x11, WXK_CONTROL}, {0x12, WXK_ALT},
        {0x10, WXK_SHIFT},  {'A', 'A'},         {'7', '7'},
    };
    // Both directions are checked on the same row, so a pair in this table must map one to one.
    for (const auto& c : cases) {
        EXPECT_EQ(vk::ToKitKeyCode(c.vk), c.kit) << c.vk;
        EXPECT_EQ(vk::FromKitKeyCode(c.kit), c.vk) << c.kit;
    }
    // Letters are the exception to a plain inverse: lower-case 'm' comes back as the code of 'M'.
    EXPECT_EQ(vk::FromKitKeyCode('m'), uint32_t{'M'});
    // A code without a counterpart gives -1 instead of being passed through.
    EXPECT_EQ(vk::ToKitKeyCode(0xFF), -1);
}
