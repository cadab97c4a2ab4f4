// The records a backup or import dialog may transfer and which of them the user chose: the
// candidates (indexes into a record list), the entries shown (each with its chosen state)
// and the time-range filter on the start time. No window; the dialogs' list shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CHolterRecordManager;

struct RecordChoiceEntry {
    int32_t index = -1;  // into the record list
    bool chosen = false;
};

class RecordChoice {
public:
    // What the choosing commands do to an entry.
    enum class Op { Choose, Unchoose, Invert };

    explicit RecordChoice(CHolterRecordManager* list = nullptr) : list_(list) {}
    void SetList(CHolterRecordManager* list) { list_ = list; }
    CHolterRecordManager* List() const { return list_; }

    std::vector<int32_t> candidates;
    std::vector<RecordChoiceEntry> entries;

    // Entries = every candidate in order, all with `chosen`.
    void ShowAllCandidates(bool chosen);
    // Entries = the candidates whose record starts strictly between `from` and `to` (seconds),
    // none chosen; none at all when `to` is earlier than `from`.
    void ApplyTimeRange(int64_t from, int64_t to);
    // The time range was switched off: every candidate again, none chosen, unless the entries
    // already are all candidates. True when the entries changed.
    bool ClearTimeRange();
    // Records a reading brought to the list since (its indexes `from` to `to`, `to` not
    // included) join the candidates, and the entries unless the time range applied leaves
    // them out, none chosen. The number of entries added.
    size_t AddCandidates(int32_t from, int32_t to);

    // Whether the entry's record is in the list (an entry whose record went is not shown but
    // still counted).
    bool IsShown(size_t entry) const;
    void Apply(size_t entry, Op op);
    size_t ChosenCount() const;
    // The record-list indexes of the chosen entries, in entry order.
    std::vector<int32_t> ChosenIndexes() const;

    // "当前显示记录 %1% 条,选择记录 %2% 条" filled with the entry and chosen counts.
    std::u16string StatusText() const;

private:
    bool InTimeRange(int32_t index) const;

    CHolterRecordManager* list_;
    // The time range the entries were last chosen by, if they were.
    bool ranged_ = false;
    int64_t from_ = 0, to_ = 0;
};

// Fills a format with positional arguments (%1%, %2%, ...); a format whose placeholders do
// not fit the arguments gives the format itself rather than a wrong text.
std::u16string FormatPositional(const std::u16string& format, const std::vector<std::u16string>& args);
