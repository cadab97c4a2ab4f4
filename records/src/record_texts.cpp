/*
 * Keeps the texts and name options used for showing records, and turns dates and ages into each
 * other. LoadRecordDisplayStrings fills the shared texts from a string source, and the status and
 * sex functions pick from them, so they give empty texts before the first load. The changes to
 * texts and options take one common mutex. The date functions work only on their arguments and,
 * where no usable reference date is given, on the current date.
 */
#include "records/record_texts.h"

#include <cmath>
#include <mutex>

#include "os/format.h"
#include "os/text.h"
#include "records/record_info.h"
#include "records/record_list_entry.h"
#include "records/rif_format.h"
#include "ui/res_string.h"

namespace {

std::mutex g_textsLock;
RecordDisplayStrings g_texts;
RecordNameOptions g_nameOptions;

// "%d-%d-%d": three integers, each after optional blanks, separated by single dashes.
bool ScanThreeInts(std::u16string_view text, int32_t (&v)[3]) {
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        // The dash must directly follow the digits, while blanks may follow the dash: "2024- 3-5"
        // is read and "2024 -3-5" is not.
        if (i > 0) {
            if (pos >= text.size() || text[pos] != u'-') return false;
            ++pos;
        }
        while (pos < text.size() && os::IsSpace(text[pos])) ++pos;
        size_t start = pos;
        // A sign belongs to the number, so "2024--3-5" gives 2024, -3 and 5; the caller's date
        // check has to judge such values.
        if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) ++pos;
        const size_t digits = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') ++pos;
        if (pos == digits) return false;
        if (!os::ScanOne(text.substr(start, pos - start), v[i])) return false;
    }
    // What follows the third number is ignored: "2024-3-5 10:00" gives 2024, 3 and 5.
    return true;
}

}  // namespace

void LoadRecordDisplayStrings(const IStringSource& source) {
    namespace id = record_text_id;
    // Filled outside the lock, so the calls into the source never run while it is held.
    RecordDisplayStrings t;
    t.channelsAndDuration = source.String(id::kChannelsAndDuration);
    t.startTimeFormat = source.DateTimeFormat(id::kStartTimeFormatIndex);
    t.status[0] = source.String(id::kStatusNotAnalysed);
    t.status[1] = source.String(id::kStatusNotDiagnosed);
    t.status[2] = source.String(id::kStatusAnalysed);
    t.status[3] = source.String(id::kStatusPrinted);
    t.status[4] = source.String(id::kStatusReportOnly);
    // Relies on three consecutive ids from kSexMale; the age units below need four in the same
    // way.
    for (uint32_t i = 0; i < 3; ++i) t.sex[i] = source.String(id::kSexMale + i);
    t.backedUp = source.String(id::kBackedUp);
    t.reportUploaded = source.String(id::kReportUploaded);
    for (uint32_t i = 0; i < 4; ++i) t.ageUnits[i] = source.String(id::kAgeYears + i);
    std::lock_guard lock(g_textsLock);
    // The source does not supply the headings, so they are carried over; without this a reload
    // would wipe what SetNameHeadings stored.
    t.firstNameHeading = g_texts.firstNameHeading;
    t.lastNameHeading = g_texts.lastNameHeading;
    g_texts = std::move(t);
}

std::u16string ResStringSource::String(uint32_t id) const { return ui::LoadResStringCopy(id); }

std::u16string ResStringSource::DateTimeFormat(int index) const {
    return ui::GetDateTimeFormatString(index);
}

void LoadRecordDisplayStrings() { LoadRecordDisplayStrings(ResStringSource()); }

const RecordDisplayStrings& GetRecordDisplayStrings() { return g_texts; }

void SetNameHeadings(std::u16string_view firstName, std::u16string_view lastName) {
    std::lock_guard lock(g_textsLock);
    g_texts.firstNameHeading = firstName;
    g_texts.lastNameHeading = lastName;
}

RecordNameOptions GetRecordNameOptions() {
    std::lock_guard lock(g_textsLock);
    return g_nameOptions;
}

void SetRecordNameOptions(const RecordNameOptions& options) {
    std::lock_guard lock(g_textsLock);
    g_nameOptions = options;
}

std::u16string GetRecordStatusText(int status) {
    if (status < 0 || status > 4) return {};
    return g_texts.status[status];
}

std::u16string GetSexText(const RecordInfo& record) { return GetSexText(record.sex); }

// Every value other than 0 and 1 shows the third text, so a damaged record cannot index outside
// the array.
std::u16string GetSexText(int32_t sex) { return g_texts.sex[sex == 0 || sex == 1 ? sex : 2]; }

namespace {
std::u16string SpacedAfterCommas(std::u16string text) {
    // The search goes on behind the comma and the new blank: "Analyzed,Backed up" becomes
    // "Analyzed, Backed up".
    for (size_t at = text.find(u','); at != std::u16string::npos; at = text.find(u',', at + 2)) text.insert(at + 1, u" ");
    return text;
}
}  // namespace

std::u16string ListStatusText(const RecordInfo& record, int part) { return SpacedAfterCommas(record.GetStatusText(part)); }

std::u16string ListStatusText(const RecordListEntry& record, int part) { return SpacedAfterCommas(record.GetStatusText(part)); }

bool ParseDateText(std::u16string_view text, OleDate& out) {
    int32_t v[3];
    if (!ScanThreeInts(text, v)) return false;
    // out is written only after the date proved valid, so a failed parse leaves the caller's value
    // alone.
    const OleDate d = OleDate::FromParts(v[0], v[1], v[2]);
    if (!d.IsValid()) return false;
    out = d;
    return true;
}

// Counts back from the reference date with months of 30 days and years of 365.25. For 40 years
// before 2024-06-15 that is 14610 days, giving 1984-06-15 and then 1984-01-01.
void AgeToBirthDate(std::u16string_view age, const OleDate* reference, OleDate& out, int unit) {
    int32_t n = 0;
    const OleDate ref = reference ? *reference : OleDate::Now();
    if (os::ScanOne(age, n) && ref.IsValid()) {
        int64_t days;
        switch (unit) {
            case 1: days = static_cast<int64_t>(n) * 30; break;
            case 2: days = static_cast<int64_t>(n) * 7; break;
            case 3: days = n; break;
            default: days = static_cast<int64_t>(std::trunc(n * 365.25)); break;
        }
        out = ref.AddDays(-days);
        // Beyond 365 days the age is too coarse for a day, so January 1 stands for it. One year is
        // cut to exactly 365 days and keeps its day.
        if (out.IsValid() && days > 365) out = OleDate::FromParts(out.Year(), 1, 1);
        return;
    }
    // Without a readable age or valid reference the result is January 1 sixty years before the
    // current year.
    out = OleDate::FromParts(OleDate::Now().Year() - 60, 1, 1);
}

bool BirthDateToAge(const OleDate* reference, const OleDate& birth, std::u16string& text,
                    int& unit) {
    text.clear();
    if (!birth.IsValid()) return false;
    // Stays 4, which is none of the units, when the age turns out to be out of range.
    unit = 4;
    const OleDate ref = reference && reference->IsValid() ? *reference : OleDate::Now();
    int y = ref.Year() - birth.Year();
    int m = ref.Month() - birth.Month();
    const int d = ref.Day() - birth.Day();
    // An unfinished month does not count. From 2020-10-20 to 2024-03-05 the differences are 4
    // years, -7 months and -15 days; the months become -8, then 4 with a year borrowed, so the age
    // is 3 years.
    if (d < 0) --m;
    if (m < 0) {
        m += 12;
        --y;
    }
    // A birth after the reference date ends up with a negative year here and is refused.
    if (y < 0 || y > 200) return false;
    if (y >= 1) {
        text = os::Format(u"%d", y);
        unit = 0;
    } else if (m >= 6) {
        text = os::Format(u"%d", m);
        unit = 1;
    } else {
        // The day of birth counts as day 1. Up to 30 the age is shown in days; 31 gives 31 / 7 = 4
        // weeks.
        const int64_t n = ref.SecondsSince(birth) / 86400 + 1;
        if (n > 30) {
            text = os::Format(u"%d", n / 7);
            unit = 2;
        } else {
            text = os::Format(u"%d", n);
            unit = 3;
        }
    }
    return true;
}
