// The conclusion field of the patient view: a right click offers the user's common diagnosis
// phrases as a pop-up menu, and the chosen phrase replaces the selection at the caret.
#pragma once

#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/program_settings.h"
#include "kit/popup_menu.h"

namespace ui {

class CCDGEditBase {
public:
    virtual ~CCDGEditBase() = default;
    // Replaces the selection with `text`; the replacement is not added to the edit's undo.
    virtual void InsertText(const std::u16string& text) = 0;
};

// The diagnosis menu model as pop-up menu items.
std::vector<kit::MenuItem> DiagnosisMenuItems(const DiagnosisMenuItem& model);

inline constexpr int kLastDiagnosisCommand = 7778;

class CCDGEdit : public wxTextCtrl, public CCDGEditBase {
public:
    CCDGEdit() = default;
    bool Create(wxWindow* parent, int id, const wxRect& rect, long style = wxTE_MULTILINE);
    // The settings whose phrases the menu offers (the main frame's); none: the edit's own menu.
    void SetSettings(ProgramSettings* settings) { settings_ = settings; }

    void InsertText(const std::u16string& text) override;

private:
    // The phrase menu's model; null when there is no phrase to offer.
    const DiagnosisMenuItem* PhraseMenu() const;
    void OnRightDown(wxMouseEvent& e);
    void OnRightUp(wxMouseEvent& e);
    void OnPhrase(wxCommandEvent& e);

    ProgramSettings* settings_ = nullptr;
};

}  // namespace ui
