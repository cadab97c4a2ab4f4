// The hookup dialog: recording kind, pacemaker detection, planned start and the patient's
// details for a card about to be prepared; OK writes the card through the session.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "card/gdt_record.h"
#include "card/hookup_logic.h"
#include "card/ui/birth_date_sync.h"
#include "ui/skin_dialog.h"

namespace card {
class CardSession;
}

namespace card::ui {

class CRecordHookupDlg : public ::ui::CXTPSkinDialog {
public:
    static constexpr uint32_t kTemplate = 197;
    enum Control : int {
        kKind2x24 = 1194, kKind2x48 = 1196, kKind3x24 = 1195, kKind3x48 = 1197, kKindLong = 1204,
        kKind12x24 = 1202, kKind12x48 = 1203, kPaceOff = 1198, kPaceOn = 1199, kPaceMode = 5143,
        kName = 1042, kFirstName = 1043, kLastName = 1045, kSex = 1201, kAge = 1044, kAgeUnit = 1205,
        kBirthDate = 1051, kBirthDateLabel = 45930, kNumber = 1014, kBed = 1015, kRecordTime = 1019,
        kModel = 1208, kRemarks = 1028, kRemarksLabel = 1264, kGdtImport = 5113, kOk = 1200, kCancel = 1162,
    };

    CRecordHookupDlg(wxWindow* parent, CardSession& session);

    void SetGdtPath(const std::u16string& path) { gdtPath_ = path; }
    // A request the polling handed over, as it read it whole: the dialog opens only when it
    // reads that very request whole; otherwise it ends before it shows and says so.
    void SetHandedGdtRequest(const std::u16string& path, const GdtFileIdentity& identity) {
        gdtPath_ = path;
        handed_ = identity;
    }
    bool HandedRequestUnread() const { return handedUnread_; }
    // Called once the window is set up, before the modal loop, with the window that takes
    // GDT requests (message 1153) from then on.
    std::function<void(const kit::WindowRef&)> opened;
    // For the caller after the dialog closed.
    bool Succeeded() const { return result_; }
    int32_t ErrorCode() const { return errorCode_; }
    const std::u16string& Summary() const { return summary_; }
    const std::u16string& PatientName() const { return patientId_; }
    int Family() const { return family_; }

    bool OnInitDialog() override;
    void OnInitDialogHook() override;
    void OnCommand(int id) override;
    bool WriteHookupToCard();
    void FillHookupFromGdt();

protected:
    kit::ControlFactory Factory() override;
    void RegisterMessages(kit::MessageTarget& target) override;

private:
    void SetUpKinds();
    void SetUpCustomFields();
    void ShowPaceModes(bool on);

    CardSession& session_;
    int family_ = -1;
    bool recorderTypeThree_ = false;
    std::u16string gdtPath_;
    std::optional<GdtFileIdentity> handed_;
    bool handedUnread_ = false;
    bool splitNames_ = false, birthDateMode_ = false;
    std::array<bool, 10> customShown_{};
    BirthDateSync birth_;
    bool result_ = false;
    int32_t errorCode_ = 0;
    std::u16string summary_, patientId_;
};

}  // namespace card::ui
