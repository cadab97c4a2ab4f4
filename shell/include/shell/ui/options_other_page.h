// The other-settings page: global display and acquisition options on a copy of the settings'
// other-options block, and the further-settings dialog with the real-time filter defaults and
// the file association.
#pragma once

#include <functional>

#include "settings/program_settings.h"
#include "shell/ui/options_page.h"
#include "shell/ui/options_rules.h"
#include "ui/skin_dialog.h"

namespace shell {

class CConfigOtherSettingPage;

// Registers (true) or removes the program's file association; true on success. Tests replace
// it; the default goes through the support library.
using FileAssociationAction = std::function<bool(bool registerIt)>;
void SetFileAssociationAction(FileAssociationAction action);
bool RunFileAssociationAction(bool registerIt);

class CConfigOtherMoreSettingDlg : public ui::CXTPSkinDialog {
public:
    static constexpr uint32_t kTemplateId = 242;
    static constexpr uint32_t kIdBaseline = 1228, kIdEmg = 1229, kIdFilterGroup = 45920, kIdRegister = 5135,
                              kIdRemove = 1001, kIdDefaults = 1106;

    CConfigOtherMoreSettingDlg(OtherOptions& block, CConfigOtherSettingPage* page, wxWindow* parent);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;
    void OnDefaults();
    bool Changed() const { return changed_; }

private:
    bool IsChecked(uint32_t id) const;
    void SetChecked(uint32_t id, bool on);
    void MarkChanged();
    void CloseFilterBand();

    OtherOptions& block_;
    CConfigOtherSettingPage* page_;
    bool changed_ = false;
};

class CConfigOtherSettingPage : public COptionsPage {
public:
    static constexpr uint32_t kTemplateId = 200;
    static constexpr uint32_t kIdAero = 1217, kIdMaxWindow = 1218, kIdTray = 5097, kIdMainFreq = 5061,
                              kIdBaseline = 1203, kIdAfterAcq = 5121, kIdAfterAcqList = 1204, kIdKeepPace = 1227,
                              kIdDefaults = 1165, kIdMore = 5133;

    CConfigOtherSettingPage() : COptionsPage(kTemplateId) {}

    bool OnApply() override;
    void OnDefaults();
    void OnAfterAcquisitionCheck();
    void OnMoreSettings();

    OtherOptions& Block() { return block_; }

protected:
    bool OnInitDialog() override;
    std::vector<uint32_t> HeadingIds() const override { return {1152}; }

private:
    void HideAnalysisOptions();
    void ShowValues();
    OtherPageValues ReadControls() const;

    OtherOptions block_;
};

}  // namespace shell
