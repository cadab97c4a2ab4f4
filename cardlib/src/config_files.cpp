// "HMHLTR01.CFG" (the recording settings written for the recorder), "HRSPF.DFT" (the
// recorder's parameters), the sample-file name, the card-with-files test and "MSG.TXT".
#include <cstring>

#include "card_access.h"
#include "cardlib/config_file_format.h"
#include "cardlib/message_file_format.h"
#include "cardlib/parameter_file_format.h"
#include "cardlib/plexmod_api.h"
#include "config_files.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/format.h"
#include "os/text.h"

namespace plexmod {

namespace {

// Leading blanks, an optional sign and decimal digits; 0 when there are none (the C
// library's atoi rule, without its overflow).
int32_t DecimalValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // The digit loop stops once v reaches 0x80000000, so the largest value it can build is about
    // ten times that and the 64-bit v cannot overflow. "99999999999" stops after ten digits at
    // 9999999999.
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 0x80000000LL) v = v * 10 + (s[i++] - '0');
    // Clamps before the sign is applied, so the results run from -2147483647 to 2147483647 and the
    // cast below loses nothing.
    if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
    return static_cast<int32_t>(neg ? -v : v);
}

bool ReadParam(CardFiles& files, size_t offset, void* out, size_t n) {
    return files.ReadAt(param::kFileName, offset, out, n);
}

}  // namespace

// Turns a kind into its length and lead settings through two tables; ParseConfigText goes the
// other way. The range check must come first because `kind` indexes both tables. On refusal `out`
// is left untouched.
bool FormatConfigText(int32_t kind, int32_t pacemaker, int32_t speedCode, std::string& out) {
    if (kind < 0 || kind > 6 || (pacemaker != 0 && pacemaker != 1)) return false;
    // Code 1 is written as 5, code 2 as 1, and any other code, 0 included, as 2; an unknown speed
    // code is therefore not refused.
    const int speed = speedCode == 1 ? 5 : speedCode == 2 ? 1 : 2;
    out = os::FormatA(config::kFormat, config::kLengthOfKind[kind], pacemaker,
                      config::kLeadOfKind[kind], speed);
    return true;
}

// Works in two passes: the lines are collected first and the values derived afterwards, because
// the kind needs both lead and length and the lines may come in any order. A key that appears
// twice keeps its last value.
ConfigValues ParseConfigText(std::string_view text) {
    ConfigValues v{config::kDefaultKind, 0, 0, config::kDefaultLeadCount, config::kDefaultHours};
    std::optional<int32_t> length, pmdtn, lead, speed;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find("\r\n", pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // The last line has no line break after it, so pos moves past size() to end the loop. With
        // "A:1\r\nB:2" (8 characters), pos goes 0, 5, 9. Text ending in a line break gives one
        // more, empty line, which the colon test skips.
        pos = end == std::string_view::npos ? text.size() + 1 : end + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Keys are compared exactly, so a blank before the colon makes a line unknown, and unknown
        // keys are ignored. Blanks before a number are skipped by DecimalValue, but "C" must stand
        // alone.
        std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
        if (key == config::kKeyLength) length = DecimalValue(value);
        else if (key == config::kKeyPacemaker) pmdtn = DecimalValue(value);
        else if (key == config::kKeyLead) lead = value == "C" ? 12 : DecimalValue(value);
        else if (key == config::kKeySpeed) speed = DecimalValue(value);
    }
    if (lead) {
        // A missing length becomes -1, which matches no case below; 0 would wrongly pick a kind.
        // Lead 3 with length 2 gives kind 4, while an unlisted pair keeps the default kind though
        // leadCount still takes the number read.
        const int l = length.value_or(-1);
        if (*lead == 2) {
            if (l == 0) v.kind = 0;
            else if (l == 1) v.kind = 1;
        } else if (*lead == 3) {
            if (l == 0) v.kind = 2;
            else if (l == 1) v.kind = 3;
            else if (l == 2) v.kind = 4;
        } else if (*lead == 12) {
            if (l == 0) v.kind = 5;
            else if (l == 1) v.kind = 6;
        }
        v.leadCount = *lead;
    }
    if (pmdtn && (*pmdtn == 0 || *pmdtn == 1)) v.pacemaker = *pmdtn;
    // Reverses FormatConfigText's mapping of code 2 to 1; other numbers leave the code at 0.
    if (speed && *speed == 1) v.speedCode = 2;
    if (length && *length == 1) v.hours = 48;
    return v;
}

// Both fields must be readable, even though only one of them supplies the type.
std::optional<uint16_t> RecorderTypeOf(CardFiles& files) {
    uint8_t newer[4], older[2];
    if (!ReadParam(files, param::kRecorderTypeNew, newer, 4) || !ReadParam(files, param::kRecorderType, older, 2))
        return std::nullopt;
    // A nonzero value in the older field wins; otherwise the low 16 bits of the newer one are
    // used, so 0x00010203 there gives 0x0203. Zeros in both give type 0, which is still a result
    // and not nullopt.
    uint16_t t = os::LoadU16(older);
    return t ? t : static_cast<uint16_t>(os::LoadU32(newer));
}

const char16_t* SampleFileNameOf(CardFiles& files) {
    auto t = RecorderTypeOf(files);
    return t ? param::SampleFileName(*t) : nullptr;
}

}  // namespace plexmod

using namespace plexmod;

namespace {
std::unique_ptr<CardFiles> FilesOf(uint32_t drive) { return OpenCardFiles(drive); }
}  // namespace

// The text is built before the card is opened, so refused arguments never reach the card.
extern "C" uint8_t CardWriteConfigFile(uint32_t drive, int32_t kind, int32_t pacemaker, int32_t speedCode) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        std::string text;
        if (!FormatConfigText(kind, pacemaker, speedCode, text)) return 0;
        auto files = FilesOf(drive);
        if (!files) return 0;
        // WriteFailed runs only when Replace returns false, and its result then decides what the
        // caller gets.
        return files->Replace(config::kFileName, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}) ||
                       WriteFailed(*files, config::kFileName, 0)
                   ? 1
                   : 0;
    });
}

extern "C" uint8_t CardFormatConfigText(std::string* text, int32_t kind, int32_t pacemaker, int32_t speedCode) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!text) return 0;
        text->clear();
        return FormatConfigText(kind, pacemaker, speedCode, *text) ? 1 : 0;
    });
}

// The outputs get their defaults before the card is opened, so a caller that receives 0 still
// holds usable settings. leadCount and hours may be null; the other three pointers are required.
extern "C" uint8_t CardReadConfigFile(uint32_t drive, int32_t* kind, int32_t* pacemaker, int32_t* speedCode,
                                      int32_t* leadCount, int32_t* hours) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!kind || !pacemaker || !speedCode) return 0;
        *kind = config::kDefaultKind;
        *pacemaker = 0;
        *speedCode = 0;
        if (leadCount) *leadCount = config::kDefaultLeadCount;
        if (hours) *hours = config::kDefaultHours;
        auto files = FilesOf(drive);
        std::vector<uint8_t> bytes;
        if (!files || !files->Read(config::kFileName, config::kReadLimit, bytes)) return 0;
        auto v = ParseConfigText({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        *kind = v.kind;
        *pacemaker = v.pacemaker;
        *speedCode = v.speedCode;
        if (leadCount) *leadCount = v.leadCount;
        if (hours) *hours = v.hours;
        return 1;
    });
}

// The return value tells success, not *type, since a readable file can also yield type 0.
extern "C" uint8_t CardGetRecorderType(uint32_t drive, uint16_t* type) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!type) return 0;
        *type = 0;
        auto files = FilesOf(drive);
        auto t = files ? RecorderTypeOf(*files) : std::nullopt;
        if (!t) return 0;
        *type = *t;
        return 1;
    });
}

// An unreadable file and a file with no flags set both give 0.
extern "C" uint32_t CardGetParameterFlags(uint32_t drive) {
    return Guard<uint32_t>(0, [&]() -> uint32_t {
        auto files = FilesOf(drive);
        uint8_t b[4];
        return files && ReadParam(*files, param::kOptionFlags, b, 4) ? os::LoadU32(b) : 0;
    });
}

extern "C" uint8_t CardGetParameterField48(uint32_t drive, int32_t* value) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!value) return 0;
        *value = -1;
        auto files = FilesOf(drive);
        if (!files) {
            *value = 0;
            return 0;
        }
        uint8_t at8[4], at48[4];
        // Both reads are made before either result is tested, because this one is the fallback
        // value when the second fails. The function returns 1 only when both succeed, so *value
        // may be filled although 0 is returned.
        bool ok8 = ReadParam(*files, param::kRecorderTypeNew, at8, 4);
        bool ok48 = ReadParam(*files, param::kField48, at48, 4);
        *value = ok48 ? static_cast<int32_t>(os::LoadU32(at48)) : ok8 ? static_cast<int32_t>(os::LoadU32(at8)) : 0;
        return ok8 && ok48 ? 1 : 0;
    });
}

// A stored byte equal to kMissingByte cannot be told from a failed read.
extern "C" uint8_t CardGetParameterFileByte(uint32_t drive) {
    return Guard<uint8_t>(param::kMissingByte, [&]() -> uint8_t {
        auto files = FilesOf(drive);
        uint8_t b;
        return files && ReadParam(*files, param::kFirstByte, &b, 1) ? b : param::kMissingByte;
    });
}

extern "C" const char16_t* CardGetSampleFileName(uint32_t drive) {
    return Guard<const char16_t*>(nullptr, [&]() -> const char16_t* {
        auto files = FilesOf(drive);
        // The name is looked up by type number alone, not taken from `files`, so the pointer does
        // not depend on the opened card, which is released on return.
        return files ? SampleFileNameOf(*files) : nullptr;
    });
}

extern "C" uint8_t CardHasAllFiles(uint32_t drive) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        auto files = FilesOf(drive);
        const char16_t* sample = files ? SampleFileNameOf(*files) : nullptr;
        if (!sample) return 0;
        // Must precede the loop, which asks CardFileName for the names to test. The entry is not
        // undone here when one of the files then proves missing.
        SetSampleFileNameEntry(sample);
        for (int i = 0; i < 4; ++i)
            if (!files->IsFile(os::ToUtf8(CardFileName(i)))) return 0;
        return 1;
    });
}

extern "C" uint8_t CardReadMessageText(uint32_t drive, std::string* text) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!text) return 0;
        text->clear();
        auto files = FilesOf(drive);
        auto size = files ? files->Size(message::kFileName) : std::nullopt;
        // Bounded by what the file really holds and by a sane limit for a message file.
        if (!size || *size > message::kReadLimit) return 0;
        std::vector<uint8_t> bytes;
        // A length other than the size asked for beforehand counts as failure, so a partly read
        // message is never handed out; `text` then stays empty.
        if (!files->Read(message::kFileName, message::kReadLimit, bytes) || bytes.size() != *size) return 0;
        text->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return 1;
    });
}
