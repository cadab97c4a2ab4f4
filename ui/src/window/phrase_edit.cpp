#include "ui/phrase_edit.h"

#include "kit/wx_text.h"

namespace ui {
namespace {

constexpr uint32_t TPM_RIGHTBUTTON = 0x2;

}  // namespace

std::vector<kit::MenuItem> DiagnosisMenuItems(const DiagnosisMenuItem& model) {
    std::vector<kit::MenuItem> items;
    for (const DiagnosisMenuItem& m : model.items) {
        kit::MenuItem item;
        item.text = m.text;
        item.id = m.id;
        item.popup = m.id == 0;
        if (item.popup) item.children = DiagnosisMenuItems(m);
        items.push_back(std::move(item));
    }
    return items;
}

bool CCDGEdit::Create(wxWindow* parent, int id, const wxRect& rect, long style) {
    if (!wxTextCtrl::Create(parent, id, wxString(), rect.GetPosition(), rect.GetSize(), style)) return false;
    Bind(wxEVT_RIGHT_DOWN, &CCDGEdit::OnRightDown, this);
    Bind(wxEVT_RIGHT_UP, &CCDGEdit::OnRightUp, this);
    Bind(wxEVT_MENU, &CCDGEdit::OnPhrase, this, static_cast<int>(kFirstDiagnosisCommand), kLastDiagnosisCommand);
    return true;
}

const DiagnosisMenuItem* CCDGEdit::PhraseMenu() const {
    const DiagnosisMenuItem* model = settings_ ? &settings_->GetDiagnosisMenu() : nullptr;
    return model && !model->items.empty() ? model : nullptr;
}

void CCDGEdit::OnRightDown(wxMouseEvent& e) {
    // The toolkit opens the edit's own menu on the press; with phrases to offer, the release
    // shows the phrase menu instead, so the press goes no further than the focus it gives.
    if (!PhraseMenu()) {
        e.Skip();
        return;
    }
    SetFocus();
}

void CCDGEdit::OnRightUp(wxMouseEvent& e) {
    const DiagnosisMenuItem* model = PhraseMenu();
    if (!model) {
        e.Skip();  // the edit's own context menu
        return;
    }
    auto menu = kit::BuildPopupMenu(DiagnosisMenuItems(*model));
    const wxPoint at = ClientToScreen(e.GetPosition());
    kit::TrackKitPopupMenu(*menu, TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CCDGEdit::OnPhrase(wxCommandEvent& e) {
    if (!settings_) return;
    std::u16string phrase;
    settings_->GetDiagnosisPhrase(static_cast<uint32_t>(e.GetId()), phrase);
    if (!phrase.empty()) InsertText(phrase);
}

void CCDGEdit::InsertText(const std::u16string& text) {
    // An insertion by the program, not typing: the edit's undo does not take it back.
    WriteText(kit::ToWx(text));
}

}  // namespace ui
