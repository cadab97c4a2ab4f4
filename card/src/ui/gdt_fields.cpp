/*
 * Takes a pending GDT request and puts its values into the controls of a page, which it reaches
 * through the caller's lookup function. Values the record lacks leave their controls as they were.
 */
#include "card/ui/gdt_fields.h"

#include "card/entry_rules.h"
#include "card/gdt_record.h"
#include "card/patient_page_logic.h"
#include "card/ui/birth_date_sync.h"
#include "card/ui/card_window_services.h"
#include "kit/date_time_picker.h"

namespace card::ui {

GdtTake TakeGdtIntoFields(std::u16string& path, const GdtFileIdentity* handed, bool twoBoxNames,
                          const std::function<wxWindow*(int)>& item, BirthDateSync* birth) {
    const auto& services = GetCardWindowServices();
    if (!services.gdtEnabled || !services.gdt) return GdtTake::None;
    GdtRecord record;
    record.filePath = path;
    // A failed take leaves the path untouched. With a handed identity it is reported as NotWhole,
    // so that the caller can tell it from having no request.
    if (!TakeGdtRequest(record, *services.gdt, handed)) return handed ? GdtTake::NotWhole : GdtTake::None;
    // The request is used up; a later call must not take the same path again.
    path.clear();
    const GdtPageFields f = FillFromGdtRecord(record, twoBoxNames);
    if (f.hasName) {
        if (twoBoxNames) {
            SetWindowText(item(kCtlFirstName), f.firstName);
            SetWindowText(item(kCtlLastName), f.lastName);
        } else {
            SetWindowText(item(kCtlName), f.name);
        }
    }
    if (f.sex && *f.sex < kSexUnknown) SetSelection(item(kCtlSex), *f.sex);
    if (f.patientNumber) SetWindowText(item(kCtlPatientNumber), *f.patientNumber);
    if (f.recordTime && f.recordTime->IsValid())
        if (auto* p = dynamic_cast<kit::DateTimePicker*>(item(kCtlRecordTime))) p->SetValue(ToWxDateTime(*f.recordTime));
    if (birth && f.birthDate) birth->Apply(*f.birthDate);
    return GdtTake::Taken;
}

}  // namespace card::ui
