/*
 * Checks the dialog, menu and dialog-init formats by writing a sample, parsing the bytes and
 * comparing with a freshly built sample, then by parsing shortened or altered bytes. Bitmaps and
 * icons are converted between their resource form and their file form, the icons by way of a
 * module built in memory. The Sample functions must return equal values on each call, since the
 * comparisons call them again.
 */
#include "kit/res_templates.h"

#include <gtest/gtest.h>

#include "kit/res_writer.h"

namespace kit {
namespace {

DialogTemplate SampleDialog() {
    DialogTemplate d;
    // The template format holds font fields only when this style bit is set; without it the size,
    // weight, charset and typeface below would not survive the round trip.
    d.style = 0x80C800C0 | kDsSetFont;
    d.x = 0, d.y = 0, d.cx = 200, d.cy = 120;
    d.title = u"登录";
    d.pointSize = 9;
    d.weight = 400;
    d.charset = 1;
    d.typeface = u"MS Shell Dlg 2";
    DialogItem ok;
    ok.style = 0x50010001;
    ok.id = 1;
    ok.windowClass = SzOrOrd::Of(kClassButton);
    ok.title = SzOrOrd::Of(ResName(u"确定"));
    DialogItem custom;
    custom.id = 1001;
    // A negative position shows that coordinates are read back as signed.
    custom.x = -3;
    custom.windowClass = SzOrOrd::Of(ResName(u"XTPReport"));
    custom.title = SzOrOrd::Of(uint16_t{130});  // an icon by id
    // Three bytes leave the end unaligned, so the default item that follows is found only if
    // writer and parser agree on the padding.
    custom.extra = {9, 8, 7};
    d.items = {ok, custom, DialogItem{}};
    return d;
}

MenuTemplate SampleMenu() {
    MenuItem open{0, 0, 141, 0, u"导入(&I)", false, {}};
    MenuItem sep{kMftSeparator, 0, 0, 0, u"", false, {}};
    MenuItem sub{0, 0, 0, 0, u"Sub", true, {MenuItem{0, 3, 7, 0, u"x", false, {}}}};
    MenuItem file{0, 0, 0, 5, u"文件", true, {open, sep, sub}};
    return MenuTemplate{0, {file, MenuItem{0, 0, 9, 0, u"Exit", false, {}}}};
}

std::vector<DlgInitEntry> SampleDlgInit() {
    // Id 1002 appears twice on purpose: entries are a sequence, and repeats must come back in
    // order.
    return {{1002, 0x0403, {'m', 'V', 0}}, {1002, 0x0403, {}}, {1003, 0x0143, {'a', 0}}};
}

TEST(ResTemplates, RoundTripAndRefuseEveryTruncation) {
    const auto dialogBytes = WriteDialogTemplate(SampleDialog());
    const auto menuBytes = WriteMenuTemplate(SampleMenu());
    const auto initBytes = WriteDlgInit(SampleDlgInit());

    DialogTemplate d;
    ASSERT_TRUE(ParseDialogTemplate(dialogBytes, d));
    EXPECT_EQ(d, SampleDialog());
    MenuTemplate m;
    ASSERT_TRUE(ParseMenuTemplate(menuBytes, m));
    EXPECT_EQ(m, SampleMenu());
    std::vector<DlgInitEntry> init;
    ASSERT_TRUE(ParseDlgInit(initBytes, init));
    EXPECT_EQ(init, SampleDlgInit());

    for (size_t n = 0; n < dialogBytes.size(); ++n)
        EXPECT_FALSE(ParseDialogTemplate(std::span(dialogBytes).first(n), d)) << n;
    for (size_t n = 0; n < menuBytes.size(); ++n) {
        if (n == 8) continue;  // header only: an empty menu
        EXPECT_FALSE(ParseMenuTemplate(std::span(menuBytes).first(n), m)) << n;
    }
    for (size_t n = 0; n < initBytes.size(); ++n)
        EXPECT_FALSE(ParseDlgInit(std::span(initBytes).first(n), init)) << n;
}

TEST(ResTemplates, RefusesHostileCountsAndDepth) {
    auto dialogBytes = WriteDialogTemplate(SampleDialog());
    // The item count follows version, signature, help id, extended style and style: 2 + 2 + 4 + 4
    // + 4 = 16 bytes.
    dialogBytes[16] = 0xFF, dialogBytes[17] = 0xFF;  // 65535 items in a small payload
    DialogTemplate d;
    EXPECT_FALSE(ParseDialogTemplate(dialogBytes, d));

    MenuItem deep{0, 0, 1, 0, u"leaf", false, {}};
    // Each pass wraps the tree so far in one more popup, which puts the leaf below 40 of them.
    for (int i = 0; i < 40; ++i) deep = MenuItem{0, 0, 0, 0, u"p", true, {deep}};
    MenuTemplate m;
    EXPECT_FALSE(ParseMenuTemplate(WriteMenuTemplate(MenuTemplate{0, {deep}}), m));
}

TEST(ResTemplates, BitmapsAndIconsComeBackAsFiles) {
    // 1x1 24-bit bitmap.
    std::vector<uint8_t> dib(40 + 4, 0);
    // Header size 40, width 1, height 1, one plane, 24 bits. The single pixel's 3 bytes are padded
    // to a 4-byte row, hence 40 + 4.
    dib[0] = 40, dib[4] = 1, dib[8] = 1, dib[12] = 1, dib[14] = 24;
    auto file = BitmapFileFromResource(dib);
    ASSERT_TRUE(file);
    // 14 bytes of file header and 40 of bitmap header, with no palette between them and the
    // pixels.
    EXPECT_EQ((*file)[10], 54) << "pixel data right after the headers";
    EXPECT_EQ(BitmapResourceFromFile(*file), dib);
    EXPECT_FALSE(BitmapResourceFromFile(std::vector<uint8_t>{'B', 'M', 0}));

    std::vector<IconImage> images{{16, 16, 0, 1, 32, {1, 2, 3}}, {32, 32, 0, 1, 32, {4, 5}}};
    ResWriter w;
    for (size_t i = 0; i < images.size(); ++i) w.Add(kRtIcon, static_cast<uint16_t>(10 + i), 0, images[i].data);
    // The group refers to its images by id, counting from 10, so this number must match the ids
    // given in the loop above.
    w.Add(kRtGroupIcon, 128, 0, WriteGroupIcon(images, 10));
    auto module = ResModule::Parse(w.Bytes());
    ASSERT_TRUE(module);
    auto ico = IcoFileFromModule(*module, 128);
    ASSERT_TRUE(ico);
    auto back = ParseIcoFile(*ico);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].data, images[1].data);
    EXPECT_EQ((*back)[1].width, 32);
    EXPECT_FALSE(IcoFileFromModule(*module, 129));
    auto damaged = *ico;
    // The offset field lies at 6 + 12 = 18. It held 6 + 2 * 16 = 38; its low byte now makes it 255
    // in a file of 43 bytes.
    damaged[18] = 0xFF;  // first image's offset far past the end
    EXPECT_FALSE(ParseIcoFile(damaged));
}

}  // namespace
}  // namespace kit
