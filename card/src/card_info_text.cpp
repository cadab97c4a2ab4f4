/*
 * Turns a card's binary log record and its message text into display texts, and converts these to
 * and from named keys. The formatters clear the texts, parse the message and then fill in the log
 * fields; area cards and file cards keep their values at different places, so each has its own.
 * CardInfoToKeys lists the keys and LoadCardInfoKeys reads the same names back from a record's ini
 * file, accepting them only when HasMisc is set. The field constants index both texts and
 * kCardInfoKeys.
 */
#include "card/card_info_text.h"

#include "card/card_session.h"
#include "card_state.h"
#include "os/bytes.h"
#include "os/format.h"
#include "os/text.h"
#include "plexmod_call.h"
#include "records/record_info.h"

namespace card {
namespace {

// Windows-1252 at 0x80-0x9F; the five unassigned bytes keep their Latin-1 value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes that are not valid UTF-8 are taken as Windows-1252. Then 0x80 becomes U+20AC through the
// table, while 0xE9 lies outside its range and becomes U+00E9 directly.
std::u16string DecodeMessage(const std::string& bytes) {
    std::u16string text;
    if (os::FromUtf8Strict(bytes, text)) return text;
    // Drops anything the failed decoding may have left in text.
    text.clear();
    for (unsigned char c : bytes) text.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t{c});
    return text;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::u16string Volts(uint8_t byte) {
    // One step is 1/102 volt, so a byte of 153 gives 1.500V and the highest, 255, gives 2.500V.
    const float v = static_cast<float>(byte * (1.0 / 102.0));
    return os::Format(u"%.3fV", static_cast<double>(v));
}

}  // namespace

// The order must follow the field constants, because a key is looked up by the same index as its
// text.
const std::array<std::u16string_view, kCardInfoFieldCount> kCardInfoKeys = {
    u"LogRecorderSN", u"LogStartVol", u"LogEndVol",     u"LogSecCount",   u"LogLstCluId",
    u"LogLstSecId",   u"LogShutDown", u"LogCardPV",     u"LogFileVer",    u"LogMarker",
    u"LogSDCardSN",   u"MsgRecorderSN", u"MsgSDCardSN", u"MsgFirmwareVersion", u"MsgRecorderType"};

void CardInfoText::Clear() {
    for (auto& t : texts) t.clear();
    messageLines.clear();
}

// Splits the line at blanks and takes the first word as the recorder type and the next one or two
// as the firmware version. "AB V1 R2 x" gives the type "AB" and the version "V1 R2"; further words
// are ignored.
void ParseCardMessageLine(CardInfoText& info, std::u16string_view line) {
    std::vector<std::u16string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        // Blanks at the end of the line leave an empty word, which is not kept.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    // With fewer than two words neither text is touched.
    if (words.size() < 2) return;
    info.texts[kMsgRecorderType] = std::u16string(words[0]);
    info.texts[kMsgFirmwareVersion] = std::u16string(words[1]);
    if (words.size() >= 3) info.texts[kMsgFirmwareVersion] += u" " + std::u16string(words[2]);
}

void ParseCardMessageText(CardInfoText& info, const std::string& bytes) {
    if (bytes.empty()) return;
    std::u16string text = DecodeMessage(bytes);
    // Cuts padding and line ends off the end, so that trailing zero characters do not end up in
    // the last line.
    while (!text.empty() && (IsBlank(text.back()) || text.back() == u'\r' || text.back() == u'\n' || text.back() == 0))
        text.pop_back();
    if (text.empty()) return;
    bool first = true;
    size_t pos = 0;
    while (pos <= text.size()) {
        // Either character ends a line, so CR LF leaves an empty line between them, which is
        // skipped below.
        size_t end = text.find_first_of(u"\r\n", pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + pos, end - pos);
        // After the last line this is text.size() + 1, which ends the loop.
        pos = end + 1;
        if (line.empty()) continue;
        // Only the first line that is not empty is split into type and version. It still goes on
        // to the colon test and is stored like the others.
        if (first) {
            ParseCardMessageLine(info, line);
            first = false;
        }
        const size_t colon = line.find(u':');
        if (colon != std::u16string_view::npos) {
            const std::u16string_view name = line.substr(0, colon);
            std::u16string_view value = line.substr(colon + 1);
            // The value stops at a second colon, so "SD Card SN: 12AB: x" gives "12AB" after
            // trimming.
            value = value.substr(0, value.find(u':'));
            if (os::EqualsNoCase(name, u"Recorder SN")) info.texts[kMsgRecorderSN] = std::u16string(TrimBlanks(value));
            else if (os::EqualsNoCase(name, u"SD Card SN")) info.texts[kMsgSDCardSN] = std::u16string(TrimBlanks(value));
        }
        info.messageLines.emplace_back(line);
    }
}

// The record has to hold the fields up to the last offset used, as no length is passed.
// LogLstCluId and LogLstSecId are not filled here and stay empty.
void FormatAreaCardInfo(CardInfoText& info, const uint8_t* r, const std::string& message) {
    // Needed because the parser returns without touching info when the message is empty, which
    // would leave an earlier card's texts.
    info.Clear();
    ParseCardMessageText(info, message);
    auto& t = info.texts;
    t[kLogRecorderSN] = os::Format(u"%08X", os::LoadU32(r + kInfoRecorderSerial));
    t[kLogStartVol] = Volts(r[kInfoStartBattery]);
    t[kLogEndVol] = Volts(r[kInfoEndBattery]);
    // Shown as a signed number, so 0xFFFFFFFF prints as -1.
    t[kLogSecCount] = os::Format(u"%d", static_cast<int32_t>(os::LoadU32(r + kInfoRecordedLength)));
    t[kLogShutDown] = os::Format(u"%d", r[kInfoShutDown]);
    t[kLogCardPV] = os::Format(u"0x%08X", os::LoadU32(r + kInfoCardPv));
    t[kLogFileVer] = os::Format(u"0x%02X", r[kInfoRecorderType]);
    t[kLogMarker] = os::Format(u"0x%08X", os::LoadU32(r + kInfoTag));
    t[kLogSDCardSN] = os::Format(u"%08X", os::LoadU32(r + kInfoSdCardSerial));
}

// Reads up to byte 511 of the record, so r must point to at least 512 bytes. LogSDCardSN stays
// empty, as it is not taken from this record.
void FormatFileCardInfo(CardInfoText& info, const uint8_t* r, const std::string& message) {
    info.Clear();
    ParseCardMessageText(info, message);
    auto& t = info.texts;
    // Put together with the highest byte first: the bytes 12 34 56 78 print as "12345678". The
    // other numbers go through LoadU32 or LoadU16 instead.
    const uint32_t serial = (uint32_t{r[400]} << 24) | (uint32_t{r[401]} << 16) | (uint32_t{r[402]} << 8) | r[403];
    t[kLogRecorderSN] = os::Format(u"%08X", serial);
    t[kLogStartVol] = Volts(r[93]);
    t[kLogEndVol] = Volts(r[94]);
    t[kLogSecCount] = os::Format(u"%d", static_cast<int32_t>(os::LoadU32(r)));
    t[kLogLstCluId] = os::Format(u"%d", os::LoadU16(r + 4));
    t[kLogLstSecId] = os::Format(u"%d", static_cast<int32_t>(os::LoadU32(r + 6)));
    t[kLogShutDown] = os::Format(u"%d", r[420]);
    t[kLogCardPV] = os::Format(u"0x%08X", os::LoadU32(r + 500));
    // Four bytes here, where the area record gives one, hence eight digits instead of two.
    t[kLogFileVer] = os::Format(u"0x%08X", os::LoadU32(r + 504));
    t[kLogMarker] = os::Format(u"0x%08X", os::LoadU32(r + 508));
}

// Message keys are listed only when there are message lines, but then even with empty texts. Log
// keys are left out one by one when their text is empty.
void CardInfoToKeys(const CardInfoText& info, CardInfoKeys& keys) {
    keys.clear();
    const auto& t = info.texts;
    if (!info.messageLines.empty()) {
        keys.emplace_back(u"MsgLineCount", os::Format(u"%d", static_cast<int32_t>(info.messageLines.size())));
        // Line keys are numbered from 1, and LoadCardInfoKeys counts the same way.
        for (size_t i = 0; i < info.messageLines.size(); ++i)
            keys.emplace_back(os::Format(u"MsgLine%d", static_cast<int32_t>(i + 1)), info.messageLines[i]);
        for (int f : {kMsgRecorderSN, kMsgSDCardSN, kMsgRecorderType, kMsgFirmwareVersion})
            keys.emplace_back(kCardInfoKeys[f], t[f]);
    }
    for (int f : {kLogRecorderSN, kLogSDCardSN, kLogStartVol, kLogEndVol, kLogSecCount, kLogLstCluId, kLogLstSecId,
                  kLogShutDown, kLogCardPV, kLogFileVer, kLogMarker})
        if (!t[f].empty()) keys.emplace_back(kCardInfoKeys[f], t[f]);
    // Added only when another key exists, so an empty info gives no keys at all.
    if (!keys.empty()) keys.emplace_back(u"HasMisc", u"1");
}

// Clears info before the first test, so a false result leaves it empty rather than with old texts.
bool LoadCardInfoKeys(const RecordInfo& record, CardInfoText& info) {
    info.Clear();
    const std::u16string ini = record.GetIniPath();
    if (ini.empty()) return false;
    std::u16string value;
    if (!record.ReadBuiltInValue(ini, value, u"HasMisc") || os::WToL(value) == 0) return false;
    record.ReadBuiltInValue(ini, value, u"MsgLineCount");
    const int32_t count = os::WToL(value);
    if (count > 0) {
        // A line whose key is missing is passed over, so messageLines may end up shorter than
        // count.
        for (int32_t i = 1; i <= count; ++i)
            if (record.ReadBuiltInValue(ini, value, os::Format(u"MsgLine%d", i))) info.messageLines.push_back(value);
        for (int f : {kMsgRecorderSN, kMsgSDCardSN, kMsgRecorderType, kMsgFirmwareVersion})
            if (record.ReadBuiltInValue(ini, value, kCardInfoKeys[f])) info.texts[f] = value;
    }
    // Relies on the log constants being consecutive, with LogRecorderSN first and LogSDCardSN
    // last.
    for (int f = kLogRecorderSN; f <= kLogSDCardSN; ++f)
        if (record.ReadBuiltInValue(ini, value, kCardInfoKeys[f])) info.texts[f] = value;
    return true;
}

// Formats the information record that the session already holds; only the message text is fetched
// from the card library.
bool CardSession::LoadAreaCardInfo() {
    infoText.Clear();
    if (!HasDrive() || !IsAreaCard() || !record_) return false;
    std::string message;
    // The result is not tested: if message stays empty, the log fields are still formatted.
    CallCardLibrary<plexmod::ord::CardReadMessageText>(uint8_t{0}, uint32_t{DriveLetter()}, &message);
    FormatAreaCardInfo(infoText, record_->data(), message);
    return true;
}

// The counterpart for cards that are not area cards. It reads the log record into a local buffer
// first, and the formatter clears infoText only after that read has succeeded.
bool CardSession::LoadFileCardInfo() {
    if (!HasDrive() || IsAreaCard()) return false;
    CardRecord log{};
    if (!ReadLogRecord(log.data())) return false;
    std::string message;
    CallCardLibrary<plexmod::ord::CardReadMessageText>(uint8_t{0}, uint32_t{DriveLetter()}, &message);
    FormatFileCardInfo(infoText, log.data(), message);
    return true;
}

}  // namespace card
