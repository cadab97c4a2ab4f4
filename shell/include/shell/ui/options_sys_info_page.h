// The system settings page: language and date-time format (both after a restart), the
// record and backup folders, the record-database mode and its rebuild, the four custom lists
// and the names of the ten custom record fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/program_settings.h"
#include "shell/ui/options_page.h"

class wxRadioButton;

namespace ui {
class CTQListBox;
}

namespace shell {

class CCustomFieldGrid;

class CConfigSysInfoPage : public COptionsPage {
public:
    static constexpr uint32_t kTemplateId = 187;
    static constexpr uint32_t kIdLanguage = 1142, kIdDateFormat = 1157, kIdRecordFolder = 1045,
                              kIdRecordBrowse = 1158, kIdBackupFolder = 1042, kIdBackupBrowse = 1153,
                              kIdUseDb = 5097, kIdRebuild = 5158, kIdDoctors = 1143, kIdDiagnoses = 1154,
                              kIdEvents = 1144, kIdRecorders = 1145, kIdPaceModes = 1155, kIdName = 1146,
                              kIdAdd = 1147, kIdDelete = 1148, kIdUpdate = 1149, kIdUp = 1150, kIdDown = 1151,
                              kIdList = 1001, kIdList2 = 1003, kIdFieldGrid = 2000;
    // The pacemaker-mode button (kIdPaceModes) is part of the page but chooses no list: the
    // pacemaker modes come from the custom-list file.
    enum ListType { kNone = 0, kDoctors = 1, kEvents = 2, kRecorders = 3, kDiagnoses = 4 };

    CConfigSysInfoPage() : COptionsPage(kTemplateId) {}

    bool OnApply() override;
    void OnCancel() override;

    // The handlers, public for the tests that drive them as the controls would.
    void OnListChoice(uint32_t radioId);
    void OnListSelection(bool second);
    void OnNameChanged();
    void OnAdd();
    void OnDelete();
    void OnUpdate();
    void OnMove(bool up);
    void OnBrowse(bool recordFolder);
    void OnUseDb();
    void OnRebuild();
    void OnLanguageOrFormat(bool format);
    void OnCustomFieldsChanged();

    ui::CTQListBox* List() const { return list_; }
    ui::CTQListBox* List2() const { return list2_; }
    CCustomFieldGrid* FieldGrid() const { return grid_; }
    const std::u16string& RecordFolderText() const { return recordText_; }
    const std::u16string& BackupFolderText() const { return backupText_; }

protected:
    bool OnInitDialog() override;
    kit::ControlFactory Factory() override;
    std::vector<uint32_t> HeadingIds() const override { return {1152, 1136}; }

private:
    struct Target {
        std::vector<std::u16string>* texts = nullptr;  // a plain list or a level-2 list
        std::vector<DiagnosisGroup>* groups = nullptr;  // the level-1 diagnoses
        ui::CTQListBox* box = nullptr;
        bool* changed = nullptr;
    };
    void ShowCustomList();
    // Puts the check mark back on the button of the list the page shows.
    void KeepListChoice();
    void UpdateListButtons(ui::CTQListBox* box);
    void FillLevel2();
    Target CurrentTarget();
    std::vector<std::u16string>* PlainList(ListType type, bool** changed);
    std::vector<DiagnosisGroup>& Diagnoses();
    void Changed(bool* flag);
    std::u16string NameText() const;
    void Refill(ui::CTQListBox* box, const Target& t, int select);

    ProgramSettings& Settings() const { return *Setup().settings; }

    ui::CTQListBox* list_ = nullptr;
    ui::CTQListBox* list2_ = nullptr;
    wxRadioButton* noListChosen_ = nullptr;
    CCustomFieldGrid* grid_ = nullptr;
    wxRect listArea_;

    ListType type_ = kNone;
    std::optional<std::vector<std::u16string>> doctors_, events_, recorders_;
    std::optional<std::vector<DiagnosisGroup>> diagnoses_;
    std::u16string recordText_, backupText_;
    std::vector<std::u16string> languageNames_;
    bool useDb_ = false;
    bool doctorsChanged_ = false, eventsChanged_ = false, recordersChanged_ = false, diagnosesChanged_ = false,
         fieldsChanged_ = false, recordFolderChanged_ = false, backupChanged_ = false, languageChanged_ = false,
         useDbChanged_ = false, rebuilt_ = false, formatChanged_ = false;
    bool ready_ = false;
};

}  // namespace shell
