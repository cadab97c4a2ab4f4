// Stable sorting of report records over an ordered list of columns, in the order that each
// item's Compare gives. Large lists are sorted on keys taken once per record (the text in
// upper case, the date's value), so a comparison reads one small key per side instead of
// walking from the record to its item and on to the item's text.
#pragma once

#include <vector>

namespace kit {

class ReportColumn;
class ReportRecord;

// Sorts `records` by `columns` in turn (each ascending or descending as it is set); records
// that compare equal keep their order.
void SortReportRecords(std::vector<ReportRecord*>& records, const std::vector<const ReportColumn*>& columns);

// Negative, 0 or positive as `a` sorts before, with or after `b` by `columns` (each in its
// direction), as SortReportRecords orders them.
int CompareReportRecords(const ReportRecord& a, const ReportRecord& b, const std::vector<const ReportColumn*>& columns);

}  // namespace kit
