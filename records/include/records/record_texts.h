// The process-wide texts and options through which records are shown: status, sex and
// channel texts, patient-name styles, and the age and birth-date conversions.
#pragma once

#include <cstdint>
#include <string>

#include "records/ole_date.h"

struct RecordInfo;
class RecordListEntry;

// Where the texts come from: the program's string table and date formats. The real lookup
// implements it; tests use a small table.
class IStringSource {
public:
    virtual ~IStringSource() = default;
    virtual std::u16string String(uint32_t id) const = 0;
    virtual std::u16string DateTimeFormat(int index) const = 0;
};

// String ids of the texts loaded once.
namespace record_text_id {
constexpr uint32_t kChannelsAndDuration = 107;  // "%2d通道 - %s"
constexpr uint32_t kSexMale = 108;
constexpr uint32_t kSexFemale = 109;
constexpr uint32_t kSexUnknown = 110;
constexpr uint32_t kAgeYears = 492;  // 492 to 495: years, months, weeks, days
constexpr uint32_t kStatusAnalysed = 2120;
constexpr uint32_t kStatusNotDiagnosed = 2121;
constexpr uint32_t kStatusNotAnalysed = 2122;
constexpr uint32_t kStatusPrinted = 2126;
constexpr uint32_t kBackedUp = 2127;
constexpr uint32_t kReportUploaded = 2128;
constexpr uint32_t kStatusReportOnly = 2129;
constexpr int kStartTimeFormatIndex = 7;
}  // namespace record_text_id

struct RecordDisplayStrings {
    std::u16string channelsAndDuration;
    std::u16string startTimeFormat;
    std::u16string status[5];  // by status value 0 to 4
    std::u16string sex[3];
    std::u16string backedUp;
    std::u16string reportUploaded;
    std::u16string ageUnits[4];  // years, months, weeks, days
    std::u16string firstNameHeading = u"First Name";
    std::u16string lastNameHeading = u"Last Name";
};

// The program's string table (`LoadResString`) and its current date-format table.
class ResStringSource : public IStringSource {
public:
    std::u16string String(uint32_t id) const override;
    std::u16string DateTimeFormat(int index) const override;
};

// Loads the texts once the string table is there (at main-frame creation); without a source
// from the program's string table.
void LoadRecordDisplayStrings(const IStringSource& source);
void LoadRecordDisplayStrings();
const RecordDisplayStrings& GetRecordDisplayStrings();
void SetNameHeadings(std::u16string_view firstName, std::u16string_view lastName);

// Name options of the settings.
struct RecordNameOptions {
    bool namesKeptApart = false;
    bool listNameStyle1 = false;    // record list: given name + "," + family name
    bool reportNameStyle1 = false;  // reports: the same
};
RecordNameOptions GetRecordNameOptions();
void SetRecordNameOptions(const RecordNameOptions& options);

// The text of a status value; other values give the empty text.
std::u16string GetRecordStatusText(int status);
// Strings 108, 109, 110 for the sex values 0, 1 and any other.
std::u16string GetSexText(const RecordInfo& record);
std::u16string GetSexText(int32_t sex);
// The status as the lists show it: the record's status texts, a space after each comma that
// joins them (the record keeps them joined by the bare comma, which other views split on).
std::u16string ListStatusText(const RecordInfo& record, int part);
std::u16string ListStatusText(const RecordListEntry& record, int part);

// The birth date of an age in `unit` (0 years, 1 months, 2 weeks, 3 days) before the
// reference (none: today); ages of more than a year give January 1 of the year reached.
// An unreadable age or invalid reference gives January 1 sixty years back.
void AgeToBirthDate(std::u16string_view age, const OleDate* reference, OleDate& out, int unit);
// The age at the reference (none or invalid: now) as a number text and its unit
// (0 years, 1 months, 2 weeks, 3 days). False for an invalid birth date or an age outside
// 0..200 years.
bool BirthDateToAge(const OleDate* reference, const OleDate& birth, std::u16string& text,
                    int& unit);

// "%d-%d-%d" as year, month and day; true when that is a valid date.
bool ParseDateText(std::u16string_view text, OleDate& out);
