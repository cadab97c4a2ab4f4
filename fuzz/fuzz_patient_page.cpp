// What the acquisition's patient page makes of a card and a request: the card's start times
// from its log record (card with files) and information record (area card), the
// identification number, the start times applied to the patient, the page's fields from
// the patient file, the birth date and age, the recording summary and the decisions of
// Next. Bytes 0-511 the log record, 512-1023 the information record, then one byte of
// switches (bit 0 two name boxes, bit 1 birth-date mode, bit 2 keep the planned time, bit 3
// the pacemaker forced), the recording kind, the lead value, the pacemaker mode, the area
// card's pacemaker byte; the rest is texts separated by NULs: name, patient number,
// recorder, age, age unit, birth date ("%Y-%m-%d"), custom fields A to J, and last a GDT
// request.
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "card/card_start_times.h"
#include "card/gdt_record.h"
#include "card/patient_page_logic.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/text.h"

namespace {

std::vector<std::string> Texts(const uint8_t* data, size_t size) {
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && texts.size() < 17) texts.emplace_back();
        else texts.back() += static_cast<char>(data[i]);
    }
    texts.resize(17);
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zone = setenv("TZ", "Europe/Berlin", 1) == 0;
    (void)zone;
    constexpr size_t kHead = 1024 + 5;
    if (size > kHead + 8192) return 0;
    std::array<uint8_t, kHead> head{};
    std::copy(data, data + std::min(size, kHead), head.begin());
    const uint8_t* log = head.data();
    const uint8_t* info = head.data() + 512;
    const uint8_t switches = head[1024];
    const int kind = head[1025] % 12, lead = head[1026] % 16, mode = head[1027] % 8;
    const auto texts = Texts(data + std::min(size, kHead), size - std::min(size, kHead));

    int64_t t = 0;
    card::LogRecordRecorderStartTime(log, t);
    card::InfoRecordRecorderStartTime(info, t);
    card::InfoRecordStartTime(info, t);

    card::PatientFile patient;
    patient.Reset();
    patient.texts = {os::FromUtf8(texts[0]), os::FromUtf8(texts[1]), os::FromUtf8(texts[2]), os::FromUtf8(texts[3])};
    patient.SetValue(card::kKeyAgeUnit, os::FromUtf8(texts[4]));
    patient.SetValue(card::kKeyBirthDate, os::FromUtf8(texts[5]));
    std::array<bool, 10> shown{};
    for (int i = 0; i < 10; ++i) {
        patient.SetValue(card::kKeyCustomFirst + i, os::FromUtf8(texts[6 + i]));
        shown[i] = (i + switches) % 3 != 0;
    }
    if (switches & 8) patient.flags |= card::kPatientPacemakerForced;

    std::u16string summary = card::RecordingSummary(kind, lead, mode, head[1028]);
    for (const uint8_t* record : {log, info}) {
        const card::CardTimes times =
            record == log ? card::CardTimesFromLogRecord(record) : card::CardTimesFromInfoRecord(record);
        if (times.idNumber) card::IdentificationNumberText(*times.idNumber);
        card::ApplyCardStartTimes(times, switches & 4, patient, summary);
        // As the page's Next asks: the start the page shows, the card's recorded length (a
        // 32-bit count, taken here as the duration in seconds) and the clock.
        card::RecordEndNeedsConfirmation(patient.recordTime, static_cast<int32_t>(os::LoadU32(record)), os::NowUnix());
    }

    const card::PatientPageFields fields =
        card::PageFieldsFromPatientFile(patient, switches & 1, switches & 2, shown);
    card::BirthDateState state;
    std::u16string age = fields.age;
    int unit = fields.ageUnit;
    const OleDate recordTime = OleDate::FromUnixLocal(patient.recordTime);
    card::UpdateBirthDatePickerFormat(state, fields.birthDate);
    card::SyncAgeFromBirthDate(state, fields.birthDate, recordTime, age, unit);
    card::SyncAgeFromBirthDate(state, fields.birthDateReference, recordTime, age, unit);

    const card::PacemakerControls pace = card::PacemakerControlsFor(mode, head[1028], patient.flags);
    card::PacemakerModeOnNext(pace.shown, pace.checked, mode);
    card::ChannelsOfKind(kind, lead);
    card::HoursOfKind(kind);
    card::IsSupportedRecordingKind(kind);
    card::IsTwelveChannelRecord(kind, lead);
    card::RemarksRow(shown);

    card::GdtRecord request;
    card::ParseGdtRecord(texts[16], request);
    const card::GdtPageFields gdt = card::FillFromGdtRecord(request, switches & 1);
    if (gdt.birthDate) card::SyncAgeFromBirthDate(state, *gdt.birthDate, gdt.recordTime.value_or(recordTime), age, unit);
    return 0;
}
