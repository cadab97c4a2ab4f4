// Searching the record list: the criteria the look-up pane fills, the wildcard matcher and
// the choice of records, without windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class RecordListEntry;

namespace shell {

struct RecordSearchCriteria {
    std::u16string keyword;
    uint8_t withinResults = 0;
    uint8_t name = 0;
    uint8_t sex = 0;
    uint8_t recordInfo = 0;
    uint8_t patientNumber = 0;
    uint8_t recordNumber = 0;
    uint8_t age = 0;
    uint8_t diagnosis = 0;
    uint8_t physician = 0;
    uint8_t recorderModel = 0;
    uint8_t otherInfo = 0;
    uint8_t caseSensitive = 0;
    uint8_t pacemakerOnly = 0;
    uint8_t timeRange = 0;
    int64_t from = 0;
    int64_t to = 0;
};

// Whole-text match: "*" any run (runs of "*" count as one), "?" exactly one character;
// without case-sensitivity only the letters A to Z fold to a to z.
bool WildcardMatch(bool caseSensitive, std::u16string_view text, std::u16string_view pattern);
// The first position of `segment` in `text`, "?" in the segment matching any character; 0
// for an empty segment, -1 when there is none.
int FindWildcardSegment(std::u16string_view text, std::u16string_view segment);

// The records among `candidates` (indices) that the criteria take, in candidate order.
// `record` gives the list's entry of an index (null: skipped).
std::vector<int32_t> SearchRecords(const RecordSearchCriteria& criteria, const std::vector<int32_t>& candidates,
                                   const std::function<const RecordListEntry*(int32_t)>& record);

}  // namespace shell
