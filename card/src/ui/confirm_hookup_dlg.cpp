/*
 * Asks for a typed confirmation: the OK button starts out disabled and is enabled only while the
 * text box holds exactly OK. The init hook works on controls that must already exist, among them
 * the filtered edit made by the factory, and binds the text event that keeps the button in step.
 */
#include "card/ui/confirm_hookup_dlg.h"

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/icon.h>

#include "card/ui/card_window_services.h"
#include "kit/filtered_edit.h"
#include "ui/text_font.h"

namespace card::ui {

namespace {
constexpr uint16_t kWarningIcon = 211;
}  // namespace

CConfirmHookupDlg::CConfirmHookupDlg(wxWindow* parent) : CXTPSkinDialog(kTemplate, parent) {}

kit::ControlFactory CConfirmHookupDlg::Factory() {
    return [](wxWindow* parent, const kit::DialogItem& item, const wxRect& r) -> wxWindow* {
        if (item.id != kIdText) return nullptr;
        auto* edit = new kit::FilteredEdit(parent, kIdText, r);
        edit->SetFilter(u"OK", 2);
        return edit;
    };
}

void CConfirmHookupDlg::OnInitDialogHook() {
    wxDialog* w = Window();
    wxIcon warning = wxArtProvider::GetIcon(wxART_WARNING, wxART_MESSAGE_BOX);
    if (warning.IsOk()) w->SetIcon(warning);
    if (::ui::CreateMessageFont(font_, 2, false)) {
        w->SetFont(font_);
        for (int id : {IDOK, IDCANCEL}) Item(id)->SetFont(font_);
        Item(kIdQuestion)->SetFont(font_);
    }
    if (::ui::CreateMessageFont(boldFont_, 2, true)) Item(kIdHelp)->SetFont(boldFont_);
    // No text event has come yet at this point, so the button is turned off here; from then on
    // OnTextChanged decides.
    Item(IDOK)->Disable();
    picture_ = IconBitmap(kWarningIcon, 64);
    if (wxWindow* marker = Item(kIdIcon)) iconRect_ = marker->GetRect();
    w->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(Window());
        if (picture_.IsOk()) dc.DrawBitmap(picture_, iconRect_.GetTopLeft(), true);
    });
    Item(kIdText)->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        OnTextChanged();
        e.Skip();
    });
}

void CConfirmHookupDlg::OnTextChanged() {
    auto* edit = dynamic_cast<wxTextCtrl*>(Item(kIdText));
    // The comparison is exact: "ok" or "O" keeps the button disabled, and so does a control that
    // is no wxTextCtrl.
    Item(IDOK)->Enable(edit && edit->GetValue() == "OK");
}

bool CConfirmHookupDlg::YesEnabled() const { return Item(IDOK) && Item(IDOK)->IsEnabled(); }

}  // namespace card::ui
