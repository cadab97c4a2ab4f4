// What the hookup dialog offers and writes, without its window: the recording kinds a card
// allows, the HookupData built from the dialog's fields, and the summary shown afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card/hookup_data.h"
#include "records/ole_date.h"

namespace card {

// One radio button of the kind group: its control, the kind it stands for, the string that
// relabels it (0: the template's label), and whether it can be chosen.
struct HookupKindOption {
    int control = 0;
    int kind = 0;
    uint32_t labelId = 0;
    bool enabled = true;
};
struct HookupKindOffer {
    std::vector<HookupKindOption> options;  // the shown buttons
    int checkedKind = -1;                   // -1: the family could not be read
    bool spread = false;                    // five buttons share the space of four
};
// `family` -1 (unknown) offers nothing.
HookupKindOffer OfferedHookupKinds(int family, bool recorderTypeThree, uint32_t parameterFlags);

// The dialog's fields as OK reads them.
struct HookupForm {
    int family = -1;
    int kind = -1;            // -1: no kind button checked
    int pacemakerMode = -1;   // 0 off, 1 on, -1 none checked
    bool recorderTypeThree = false;
    std::u16string paceModeText;  // empty for the "default" entry
    bool splitNames = false;
    std::u16string name, firstName, lastName;
    bool birthDateMode = false;
    OleDate birthDate = OleDate::Invalid();
    int ageUnit = 0;
    int sex = 2;
    std::u16string age, model, patientNumber, bedNumber, remarks;
    int64_t recordTime = 0;
    std::array<std::optional<std::u16string>, 10> custom;  // set for shown fields
};
// False (nothing to write) when no kind or no pacemaker button is checked.
bool BuildHookupData(const HookupForm& form, HookupData& out);

// String 2095 with the chosen kind's label, off/on, the patient id and the record time.
std::u16string HookupSummary(const std::u16string& kindLabel, int pacemakerMode, const std::u16string& patientId,
                             int64_t recordTime);

}  // namespace card
