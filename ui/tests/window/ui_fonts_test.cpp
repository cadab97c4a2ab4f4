/*
 * Runs the UI font code against real wx windows: a form is built from an in-memory dialog
 * template, the font call is applied, and the fonts are read back from the controls. The report
 * font test instead feeds a face name through the custom string table. Font cache and custom
 * strings outlive a single call, so the tests compare counts relatively and switch the strings off
 * again.
 */
#include "ui/ui_fonts.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "core/reportfont.h"
#include "kit/dialog_builder.h"
#include "kit/font_record.h"
#include "os/text.h"
#include "ui/res_string.h"

namespace ui {
namespace {

// The shell font style stays set for every face, so the cases differ by typeface name alone.
kit::DialogTemplate Form(const char16_t* face) {
    kit::DialogTemplate t;
    t.style = kit::kDsShellFont;
    t.cx = 120;
    t.cy = 60;
    t.pointSize = 8;
    t.typeface = face;
    kit::DialogItem item;
    item.id = 1001;
    item.style = kit::WS_VISIBLE;
    item.cx = 50;
    item.cy = 10;
    item.windowClass = kit::SzOrOrd::Of(kit::ResName(kit::kClassStatic));
    t.items.push_back(item);
    return t;
}

class UIFonts : public ::testing::Test {
protected:
    void SetUp() override { frame_ = new wxFrame(nullptr, wxID_ANY, "fonts"); }
    void TearDown() override {
        frame_->Destroy();
        // Destroy only schedules a top-level window for deletion; the idle pass deletes it,
        // together with its forms.
        wxTheApp->ProcessIdle();
    }
    wxPanel* Build(const char16_t* face) {
        auto* form = new wxPanel(frame_);
        kit::BuildForm(*form, Form(face), {});
        // Nested one level down, so label 2001 is reached only if the font call descends past
        // direct children.
        auto* inner = new wxPanel(form);
        new wxStaticText(inner, 2001, "deep");
        return form;
    }
    wxFrame* frame_ = nullptr;
};

TEST_F(UIFonts, ShellDialogFormsTakeTheMessageFaceOneUnitTaller) {
    LogFont message;
    GetMessageLogFont(message, false);
    wxPanel* form = Build(u"MS Shell Dlg");
    // Read before the font call, so the expected height does not depend on it. Heights are
    // negative: -11 must become -12.
    const int32_t formHeight = LogFontFromFont(form->GetFont()).height;
    const size_t before = CachedUIFontCount();
    ApplyUIFontToChildren(1, form);
    for (wxWindow* w : {form->FindWindow(1001), form->FindWindow(2001)}) {
        ASSERT_NE(w, nullptr);
        const LogFont got = LogFontFromFont(w->GetFont());
        EXPECT_EQ(got.face, message.face);
        EXPECT_EQ(got.height, formHeight - 1) << "a character height grows in magnitude";
    }
    // Two controls, one new entry: both share the cached font.
    EXPECT_EQ(CachedUIFontCount(), before + 1);

    // A second form of the same font shares the cached font.
    wxPanel* again = Build(u"MS Shell Dlg 2");
    ApplyUIFontToChildren(1, again);
    EXPECT_EQ(CachedUIFontCount(), before + 1);
    LogFont request;
    request.height = formHeight - 1;
    EXPECT_EQ(GetCachedUIFont(request), GetCachedUIFont(request));

    // Any other template face is left alone.
    wxPanel* other = Build(u"Tahoma");
    const wxFont own = other->FindWindow(1001)->GetFont();
    ApplyUIFontToChildren(1, other);
    EXPECT_EQ(other->FindWindow(1001)->GetFont(), own);
    ApplyUIFontToChildren(1, nullptr);
}

TEST_F(UIFonts, ReportFontFallsBackToTheSansSerifFace) {
    // The string must be set and enabled before the build; the record keeps the result after both
    // are undone.
    SetCustomResString(780, u"No Such Face 5e1d");
    SetCustomTextsEnabled(true);
    BuildReportLogFont();
    SetCustomTextsEnabled(false);
    ClearCustomResStrings();
    const std::u16string sans =
        os::FromUtf8(wxFont(wxFontInfo().Family(wxFONTFAMILY_SWISS)).GetFaceName().utf8_string());
    ASSERT_FALSE(sans.empty());
    const LogFontRecord& f = GetReportLogFont();
    EXPECT_EQ(f.faceName, sans);
    EXPECT_EQ(f.weight, kFontWeightBold);
    // Points become pixels at 72 per inch: size 10 at 96 DPI gives 13.33, stored as -13.
    EXPECT_EQ(f.height, -static_cast<int32_t>(std::lround(GetReportPrintSettings().fontSize * kit::ScreenDpiY() / 72.0)));

    // An installed face is kept.
    SetCustomResString(780, sans);
    SetCustomTextsEnabled(true);
    BuildReportLogFont();
    SetCustomTextsEnabled(false);
    ClearCustomResStrings();
    EXPECT_EQ(GetReportLogFont().faceName, sans);
}

}  // namespace
}  // namespace ui
