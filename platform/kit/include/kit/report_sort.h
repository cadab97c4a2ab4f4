// Stable sorting of report records over an ordered list of columns, in the order that each
// item's Compare gives. Large lists are sorted on keys taken once per record (the text in
// upper case, the date's value), so a comparison reads one small key per side instead of
// walking from the record to its item and on to the item's text.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/report_record.h"

namespace kit {

class ReportColumn;

// Sorts `records` by `columns` in turn (each ascending or descending as it is set); records
// that compare equal keep their order.
void SortReportRecords(std::vector<ReportRecord*>& records, const std::vector<const ReportColumn*>& columns);

// Negative, 0 or positive as `a` sorts before, with or after `b` by `columns` (each in its
// direction), as SortReportRecords orders them.
int CompareReportRecords(const ReportRecord& a, const ReportRecord& b, const std::vector<const ReportColumn*>& columns);

// One record's values under the columns, told once: a record placed among many (a binary search
// over a list's order) is compared with each of them without telling its own values again.
class ReportOrderKey {
public:
    ReportOrderKey(const ReportRecord& record, const std::vector<const ReportColumn*>& columns);
    const ReportRecord& Record() const { return *record_; }
    // As CompareReportRecords(Record(), other, columns) with the columns the key was made for.
    int Compare(const ReportRecord& other, const std::vector<const ReportColumn*>& columns) const;

private:
    const ReportRecord* record_;
    std::vector<ReportOrderValue> values_;
    // Bit c: the record told column c's value (else its item compares; so for columns past 64).
    uint64_t told_ = 0;
};

}  // namespace kit
