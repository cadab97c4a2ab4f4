// The facts a card carries about its recorder and its last recording, as texts: from the
// recorder's "MSG.TXT" and from the current log record (cards with files) or the
// card-information record (area cards). They are stored as keys of a record's ".ini" section
// [BuiltIn] and read back from there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct RecordInfo;

namespace card {

enum CardInfoField {
    kLogRecorderSN, kLogStartVol, kLogEndVol, kLogSecCount, kLogLstCluId, kLogLstSecId, kLogShutDown,
    kLogCardPV, kLogFileVer, kLogMarker, kLogSDCardSN, kMsgRecorderSN, kMsgSDCardSN, kMsgFirmwareVersion,
    kMsgRecorderType, kCardInfoFieldCount
};

// The stored key of each field, in field order.
extern const std::array<std::u16string_view, kCardInfoFieldCount> kCardInfoKeys;

struct CardInfoText {
    std::array<std::u16string, kCardInfoFieldCount> texts;
    std::vector<std::u16string> messageLines;
    void Clear();
};

using CardInfoKeys = std::vector<std::pair<std::u16string, std::u16string>>;

// "MSG.TXT" bytes: taken as UTF-8 when they are valid UTF-8, else as Windows-1252.
void ParseCardMessageText(CardInfoText& info, const std::string& bytes);
void ParseCardMessageLine(CardInfoText& info, std::u16string_view line);
void FormatAreaCardInfo(CardInfoText& info, const uint8_t* record512, const std::string& message);
void FormatFileCardInfo(CardInfoText& info, const uint8_t* log512, const std::string& message);

// The texts as [BuiltIn] keys, in the order they are written.
void CardInfoToKeys(const CardInfoText& info, CardInfoKeys& keys);
// The texts back from the record's ".ini".
bool LoadCardInfoKeys(const RecordInfo& record, CardInfoText& info);

}  // namespace card
