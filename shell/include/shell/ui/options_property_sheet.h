// The options dialog: the pages on a list navigator at the left, OK, Cancel and Apply below
// them, and the note about options that need a restart beside the buttons.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/ui/options_sheet.h"

class wxListbook;
class wxStaticText;
class wxButton;

namespace shell {

class COptionsPage;
class CConfigSysInfoPage;
class CConfigRecManagerSettingPage;
class CConfigDataInterfaceSettingPage;
class CConfigOtherSettingPage;

class CHolterProertySheet : public wxDialog {
public:
    static constexpr int kModeRecord = 0, kModeSystem = 1;
    static constexpr int IDOK = 1, IDCANCEL = 2, ID_APPLY_NOW = 0x3021;

    explicit CHolterProertySheet(const OptionsSheetSetup& setup);
    ~CHolterProertySheet() override;

    // Once per sheet: title, navigator and the pages the mode offers. False when the mode
    // offers none (the record options: no page of the program is meant for them).
    bool SetupPages(wxWindow* parent, int mode);
    void SetStartPage(int id) { startPageId_ = id; }
    // 1 after OK, 2 after Cancel or close.
    int DoModal();

    // Runs the pages' Apply, saves and tells of a needed restart; false when a page kept the
    // sheet open.
    bool ApplyNow();

    // Set by a page whose applied change takes effect after a restart.
    void SetRestartNeeded() { restartNeeded_ = true; }
    bool RestartNeeded() const { return restartNeeded_; }

    const OptionsSheetSetup& Setup() const { return setup_; }
    const std::vector<COptionsPage*>& Pages() const { return pages_; }
    COptionsPage* ActivePage() const;
    void ActivatePage(int index);
    wxListbook* Navigator() const { return book_; }
    wxStaticText* RestartNote() const { return note_; }
    int NavigatorWidth() const { return navigatorWidth_; }
    uint32_t BackgroundColorref() const { return background_; }

    // The sheet open now, or null.
    static CHolterProertySheet* Current();

    CConfigSysInfoPage* sysInfoPage = nullptr;
    CConfigRecManagerSettingPage* recManagerPage = nullptr;
    CConfigDataInterfaceSettingPage* dataInterfacePage = nullptr;
    CConfigOtherSettingPage* otherPage = nullptr;

private:
    void OnInitDialog();
    // Builds the page if it is not yet, and widens the sheet if it needs more room.
    void BuildPage(COptionsPage& page);
    void BuildNextHiddenPage();
    void PlaceRestartNote();
    // Within the screen's work area: the pages scroll over what does not fit.
    void KeepWithinScreen();
    bool barRoom_ = false;  // the sheet was widened once for its pages' bar
    void OnButton(wxCommandEvent& e);

    OptionsSheetSetup setup_;
    std::vector<COptionsPage*> pages_;
    wxListbook* book_ = nullptr;
    wxStaticText* note_ = nullptr;
    wxButton* okButton_ = nullptr;
    uint32_t background_ = 0;
    int mode_ = kModeSystem;
    bool setupDone_ = false;
    bool showRestartNote_ = true;
    bool restartNeeded_ = false;
    bool hiddenPagesQueued_ = false;
    size_t nextHiddenPage_ = 0;
    int startPageId_ = 1;
    int navigatorWidth_ = 0;
};

}  // namespace shell
