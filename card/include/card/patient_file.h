// The patient's details as the hookup writes them to a recorder's card, so that whichever
// workstation reads the recording takes them back: the card file "HMPATR01.PTF" on cards with
// files, the data blob on area cards. Layout: docs/formats/patient-file.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CMemFileExt;

namespace card {

inline constexpr uint32_t kPatientFileMagic = 0xA2F17483;
inline constexpr char16_t kPatientFileName[] = u"HMPATR01.PTF";
inline constexpr uint32_t kPatientIdBytes = 16;
// Everything after the magic is scrambled.
inline constexpr uint32_t kPatientScrambleOffset = 4;

// flags
inline constexpr uint32_t kPatientPacemakerForced = 0x1;
inline constexpr uint32_t kPatientHasTextMap = 0x2;

// Keys of the text map.
enum PatientKey : int32_t {
    kKeyBedNumber = 0,
    kKeyRemarks = 1,
    kKeyAgeUnit = 2,       // "%d": 0 years, 1 months, 2 weeks, 3 days, 4 none
    kKeyBirthDate = 3,     // "%Y-%m-%d"
    kKeyPacemakerText = 4,
    kKeyCustomFirst = 50,  // 50-59: custom fields A to J
    kKeyCustomLast = 59,
    kKeyPartHours = 102,
};

// Index of `texts`.
enum PatientText { kTextName = 0, kTextNumber = 1, kTextModel = 2, kTextAge = 3 };

class PatientFile {
public:
    PatientFile();

    // Empty texts, sex 2 (unknown), record time local 2009-01-01 00:00, a fresh id, flags 2,
    // value 0, no map entries.
    void Reset();

    void SetAgeUnit(int index);
    bool GetIntValue(int32_t key, int32_t& out) const;
    // An empty text is not stored.
    void SetValue(int32_t key, std::u16string_view text);
    bool GetValue(int32_t key, std::u16string& out) const;

    std::array<std::u16string, 4> texts;  // PatientText
    int32_t sex = 0;                      // 0 male, 1 female, 2 unknown
    int64_t recordTime = 0;               // planned start, seconds since 1970
    std::array<uint8_t, kPatientIdBytes> id{};
    int32_t value = 0;                    // the pacemaker mode the user chose
    uint32_t flags = 0;
    std::map<int32_t, std::u16string> textMap;
};

// Serialises into the memory file (which is emptied first); gives the patient a fresh id and
// marks the text map as present.
void WritePatientFile(PatientFile& patient, CMemFileExt& file);
// Verifies, unscrambles and parses the memory file's content. On failure the patient is left
// as it was. Every count and length is checked against the bytes that remain.
bool ReadPatientFile(PatientFile& patient, CMemFileExt& file);

// Resets the patient, then loads and parses the file.
bool LoadPatientFile(const std::u16string& path, PatientFile& patient);
// Saves through a temporary file renamed over the path.
bool SavePatientFile(PatientFile& patient, const std::u16string& path);
bool PatientFileFromBytes(PatientFile& patient, const std::string& bytes, std::u16string_view name);
bool PatientFileToBytes(PatientFile& patient, std::u16string_view name, std::string& out);

}  // namespace card
