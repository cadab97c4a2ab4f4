#include "shell/ui/options_custom_field_grid.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include <boost/format.hpp>

#include "kit/scrolled_form.h"
#include "kit/wx_text.h"
#include "os/text.h"
#include "ui/res_string.h"

namespace shell {

bool CCustomFieldGrid::Create(wxWindow* parent, const wxRect& place, std::function<void()> changed) {
    // The template's place may reach past the page's edge (as the page is finally sized),
    // which would cut the frame.
    auto within = [this, parent, place] {
        wxRect r = place;
        if (GetHandle()) r.SetPosition(GetPosition());
        // A pixel's margin: the sheet may show its page a pixel narrower than the page is.
        r.width = std::min(r.width, parent->GetClientSize().x - r.x - 1);
        r.height = std::min(r.height, parent->GetClientSize().y - r.y - 1);
        return r;
    };
    const wxRect rect = within();
    if (!wxScrolledWindow::Create(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxVSCROLL | wxBORDER_SIMPLE))
        return false;
    auto keepWithin = [this, within] {
        const wxRect r = within();
        if (r.width > 0 && r.height > 0 && r.GetSize() != GetSize()) SetSize(r);
    };
    parent->Bind(wxEVT_SIZE, [keepWithin](wxSizeEvent& e) {
        e.Skip();
        keepWithin();
    });
    Bind(wxEVT_MOVE, [keepWithin](wxMoveEvent& e) {
        e.Skip();
        keepWithin();
    });
    changed_ = std::move(changed);
    // Caption column at about a third, the delete button at a quarter of the width.
    const int width = rect.GetWidth() - 20;
    // Every row shows without scrolling where the grid's height allows: the rows share it,
    // each at least a text line and the field's frame high.
    const int gap = 2;
    const int rowHeight = std::max(GetCharHeight() + 8, (rect.GetHeight() - 2 - gap * (kFieldCount - 1)) / kFieldCount);
    auto* grid = new wxFlexGridSizer(3, gap, 2);
    grid->AddGrowableCol(1);
    const std::u16string format = ui::LoadResStringCopy(2190);
    for (int i = 0; i < kFieldCount; ++i) {
        std::u16string caption;
        try {
            caption = os::FromWide((boost::wformat(os::ToWide(format)) % std::to_wstring(i + 1)).str());
        } catch (const boost::io::format_error&) {
            caption = format;
        }
        grid->Add(new wxStaticText(this, wxID_ANY, kit::ToWx(caption), wxDefaultPosition,
                                   wxSize(width * 35 / 100, -1)),
                  0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
        // The field takes what the caption and the button leave, beside the grid's bar.
        edits_[i] = new wxTextCtrl(this, kFirstItemId + i, wxString(), wxDefaultPosition, wxSize(-1, rowHeight));
        edits_[i]->SetMinSize(wxSize(2 * rowHeight, rowHeight));
        grid->Add(edits_[i], 1, wxEXPAND);
        buttons_[i] = new wxButton(this, wxID_ANY, kit::ToWx(ui::LoadResStringCopy(491)), wxDefaultPosition,
                                   wxSize(width / 4, rowHeight));
        grid->Add(buttons_[i], 0);
        edits_[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) {
            if (loading_) return;
            UpdateButton(i);
            if (changed_) changed_();
        });
        buttons_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnDelete(i); });
    }
    SetSizer(grid);
    // Rows that do not all fit show the grid's bar.
    kit::ShowScrollBarsWhenNeeded(*this);
    FitInside();
    SetScrollRate(0, 8);
    return true;
}

void CCustomFieldGrid::Load(const std::array<std::u16string, kFieldCount>& names) {
    loading_ = true;
    for (int i = 0; i < kFieldCount; ++i) {
        edits_[i]->ChangeValue(kit::ToWx(names[i]));
        UpdateButton(i);
    }
    loading_ = false;
}

std::array<std::u16string, CCustomFieldGrid::kFieldCount> CCustomFieldGrid::Values() const {
    std::array<std::u16string, kFieldCount> out;
    for (int i = 0; i < kFieldCount; ++i) out[i] = kit::FromWx(edits_[i]->GetValue());
    return out;
}

void CCustomFieldGrid::UpdateButton(int i) { buttons_[i]->Enable(!edits_[i]->GetValue().empty()); }

void CCustomFieldGrid::OnDelete(int i) {
    loading_ = true;
    edits_[i]->ChangeValue(wxString());
    loading_ = false;
    buttons_[i]->Enable(false);
    if (changed_) changed_();
}

}  // namespace shell
