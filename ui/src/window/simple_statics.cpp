#include "ui/simple_statics.h"

#include <wx/dcbuffer.h>

#include "kit/wx_text.h"
#include "ui/skin_dialog.h"

namespace ui {
namespace {


constexpr long kBorders = wxBORDER_MASK;

}  // namespace

CSimpleTextStatic::CSimpleTextStatic() : ITextFont(9) {
    // Headings are bold in the default family at its size.
    if (!Font()) return;
    const wxFont base = *Font();
    // A default face the system only substitutes is not "installed" by name; the bold heading
    // is then made from the default font itself.
    if (!SetFontByName(GetFontFamilyName(), GetFontSize(), kFontBold, kUnitPoint))
        ReplaceFont(std::make_shared<const wxFont>(base.Bold()));
}

bool CSimpleTextStatic::Create(wxWindow* parent, int id, const wxRect& rect, const wxString& windowText) {
    if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE)) return false;
    SetLabel(windowText);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSimpleTextStatic::OnPaint, this);
    if (takeWindowText_) text_ = kit::FromWx(windowText);
    return true;
}

void CSimpleTextStatic::OnPaint(wxPaintEvent&) {
    if (!frameFixed_) {
        // The band draws its own frame; a sunken edge from the template would double it.
        SetWindowStyleFlag(GetWindowStyleFlag() & ~kBorders);
        frameFixed_ = true;
    }
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void CSimpleTextStatic::Draw(wxDC& dc) {
    const wxSize size = GetClientSize();
    // Two filled rectangles rather than an outline, which the toolkit may smooth over two pixels.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ColourFromArgb(frameArgb_)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetBrush(wxBrush(ColourFromArgb(fillArgb_)));
    dc.DrawRectangle(1, 1, size.x - 2, size.y - 2);
    if (text_.empty()) return;
    if (const wxFont* f = Font()) dc.SetFont(*f);
    dc.SetTextForeground(ColourFromArgb(textArgb_));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxRect layout(marginLeft_, marginTop_ - 2, size.x - marginRight_ - marginLeft_,
                  size.y - marginBottom_ - (marginTop_ - 2));
    const uint32_t align = alignment_ == 1 ? kit::DT_CENTER : alignment_ == 2 ? kit::DT_RIGHT : 0;
    kit::KitDrawText(dc, kit::ToWx(text_), layout, align | kit::DT_VCENTER | kit::DT_SINGLELINE | kit::DT_NOPREFIX);
}

bool CSimpleStatic::Create(wxWindow* parent, int id, const wxRect& rect, const wxString& windowText) {
    if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE)) return false;
    SetLabel(windowText);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSimpleStatic::OnPaint, this);
    text_ = kit::FromWx(windowText);
    return true;
}

void CSimpleStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void CSimpleStatic::Draw(wxDC& dc) {
    // Over a parent with a colour of its own the label fills with that colour. A parent left to
    // the theme paints a background its GetBackgroundColour() does not report: the label then
    // draws nothing behind its text, so it looks like the toolkit's labels beside it.
    const wxWindow* parent = GetParent();
    if (parent && parent->UseBgCol()) {
        dc.SetBackground(wxBrush(parent->GetBackgroundColour()));
        dc.Clear();
    } else if (UseBgCol()) {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    text_ = kit::FromWx(GetLabel());
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const wxSize size = GetClientSize();
    wxRect rect(0, 0, size.x, size.y);
    const wxString text = kit::ToWx(text_);
    if ((format_ & kit::DT_VCENTER) && !(format_ & kit::DT_SINGLELINE)) {
        ++measures_;
        wxRect measure = rect;
        const int t = kit::KitDrawText(dc, text, measure,
                                       kit::DT_CALCRECT | kit::DT_WORDBREAK | kit::DT_CENTER | kit::DT_EDITCONTROL);
        const int shrink = (size.y - t) / 2;
        rect.y += shrink;
        rect.height -= 2 * shrink;
    }
    kit::KitDrawText(dc, text, rect, format_);
}

}  // namespace ui
