// The patient information view: the second of the workspace's two views. It shows and edits
// the patient and recording data of the open record, the card's error log and the card
// information texts, and writes the edits back into the record list entry and the ".rif".
#pragma once


#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/ole_date.h"
#include "shell/ui/main_frame_services.h"
#include "ui/holter_form_view.h"

class CHolterRecordManager;
class ProgramSettings;
class RecordContext;
struct RecordInfo;
class wxPropertyGrid;
class wxPGProperty;
class wxComboBox;
class wxTextCtrl;
class wxStaticText;

namespace kit {
class DateTimePicker;
}
namespace ui {
class CTQComboBox;
class CCDGEdit;
}  // namespace ui

namespace shell {

// One entry of a record's card error log: the recorder's code and the position in
// milliseconds from the recording's start (-1: unknown).
struct CardErrorEntry {
    int16_t code = 0;
    int32_t position = -1;
};
// The record's card error log, kept in the record's 16-byte entries (code at 0, position at 4).
std::vector<CardErrorEntry> GetCardErrorEntries(const RecordInfo& record);
void SetCardErrorEntries(RecordInfo& record, const std::vector<CardErrorEntry>& entries);
// The text of an error code (strings 4900 to 4904, else 4920).
std::u16string GetCardErrorText(int code);
// "%02d : %02d : %02d" of a duration in seconds.
std::u16string FormatDuration(int64_t seconds);

class CPatientInfoView : public ui::CHolterFormView {
public:
    static constexpr uint32_t kTemplateId = 104;
    // Property grid categories and items.
    static constexpr int kCatMisc = 8, kCatCustom = 9, kCatBuiltin = 10;

    // After the lists changed in the options: refilled, keeping what the fields show.
    void RefreshLists();
    void HideGdtExportButton();
    static constexpr int kItemPaceMode = 4000, kItemFirstCustom = 3000, kItemMsgLines = 2000;
    // "The changes to record %s were not saved, ...", and the box's caption.
    static constexpr uint32_t kStrSaveRefused = 4252, kStrWarning = 2008;

    explicit CPatientInfoView(IMainFrameServices& frame);
    bool Create(wxWindow* parent);

    // The settings, the open record's context and the record list the view works on; the
    // context and list default to the program's.
    void SetServices(ProgramSettings* settings, RecordContext* context = nullptr, CHolterRecordManager* records = nullptr);
    // The program's font substitution and its size delta, applied on the first paint.
    void SetUIFont(bool on, int delta) {
        uiFontOn_ = on;
        uiFontDelta_ = delta;
    }

    void LoadRecord(int part);
    void SaveRecord(int index, int part);
    void OnSettingsChanged(int code);
    void OnActivateView(bool activate);

    void FillCardErrorLog(const RecordInfo& record, std::optional<int64_t> start = std::nullopt);
    void FillPropertyGrid(const RecordInfo& record);
    void OnBirthDateChanged();
    void OnRecordDateChanged();
    void UpdateAgeFromBirthDate(OleDate date);
    void UpdateBirthDateFormat(const OleDate& date);

    bool OnEraseBackground(wxDC& dc) override;

    // What tests look at.
    wxPropertyGrid* Grid() const { return grid_; }
    bool IsCategoryShown(int category) const;
    bool BirthDateBlank() const { return birthBlank_; }
    bool NamesApart() const { return namesApart_; }

private:
    void OnInitialUpdate();
    // Lays the form out for the name and birth-date options of the settings.
    void ApplyDisplayOptions();
    void PlaceMedicationAndRemarks();
    void ReplaceTemplateControls();
    void CreatePropertyGrid();
    void SaveCustomFields(RecordInfo& record);
    void ShowReportStatus(int part);
    void FillLists(const std::u16string& analyst, const std::u16string& model);
    int64_t PickedTime(int dateId, int timeId) const;
    OleDate RecordDate() const;
    void MarkChanged();
    bool RecordOpen() const;
    uint32_t DisplayFlag() const;

    IMainFrameServices& frame_;
    ProgramSettings* settings_ = nullptr;
    RecordContext* context_ = nullptr;
    CHolterRecordManager* records_ = nullptr;

    wxColour panel_, groupTitle_, border_;
    std::u16string givenNameCaption_, familyNameCaption_;
    OleDate lastBirth_ = OleDate::Invalid();
    bool birthBlank_ = true;    // the picker shows no date
    bool birthEntered_ = false; // the user chose the date, or the record had one
    bool loading_ = false, nameChanged_ = false, hasErrorLog_ = false, uiFontApplied_ = false;
    bool formEdited_ = false;   // the user typed or chose something since the form was filled
    bool initialised_ = false;
    bool namesApart_ = false;   // the two name boxes are shown in place of the one
    bool birthDateOn_ = false;  // the birth-date picker is in use
    std::array<bool, 5> customShown_{};
    bool uiFontOn_ = false;
    int uiFontDelta_ = 0;
    int part_ = -1;

    wxPropertyGrid* grid_ = nullptr;
    ui::CTQComboBox* sex_ = nullptr;
    ui::CTQComboBox* ageUnit_ = nullptr;
    ui::CCDGEdit* conclusion_ = nullptr;
    kit::DateTimePicker* Picker(int id) const;
    kit::DateTimePicker* birth_ = nullptr;
};

}  // namespace shell
