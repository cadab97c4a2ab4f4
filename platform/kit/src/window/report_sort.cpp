#include "kit/report_sort.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/report_column.h"
#include "kit/report_record.h"
#include "os/text.h"

namespace kit {

namespace {

enum class KeyKind : uint8_t { Missing, Text, Date, Other };

// One record's item under one column. A text item keeps its text upper-cased in the shared
// arena: comparing those code unit by code unit orders them as CompareNoCase does.
struct SortKey {
    const ReportRecordItem* item = nullptr;
    const ReportRecord* told = nullptr;  // the record that told the value, its item not made
    int64_t value = 0;  // a date's milliseconds
    uint32_t offset = 0, length = 0;
    KeyKind kind = KeyKind::Missing;
    bool valid = false;  // a date that is set
};

int Sign(int v) { return (v > 0) - (v < 0); }

// The value the record tells of its item under the column: a text or a date only.
bool Told(const ReportRecord& record, const ReportColumn* column, ReportOrderValue& value) {
    value.text.clear();
    return record.DescribeOrder(column->GetItemIndex(), column, value) &&
           (value.kind == ReportRecordItem::SortAs::kText || value.kind == ReportRecordItem::SortAs::kDate);
}

// A text or date item's value as a record would tell it; false for other items.
bool ValueOf(const ReportRecordItem& item, ReportOrderValue& value) {
    if (item.SortKind() == ReportRecordItem::SortAs::kText) {
        value.kind = ReportRecordItem::SortAs::kText;
        value.text = static_cast<const ReportRecordItemText&>(item).GetValue();
        return true;
    }
    if (item.SortKind() != ReportRecordItem::SortAs::kDate) return false;
    const auto& date = static_cast<const ReportRecordItemDateTime&>(item);
    value.kind = ReportRecordItem::SortAs::kDate;
    value.dateValid = date.GetValue().IsValid();
    value.date = value.dateValid ? date.GetValue().GetValue().GetValue() : 0;
    return true;
}

}  // namespace

void SortReportRecords(std::vector<ReportRecord*>& records, const std::vector<const ReportColumn*>& columns) {
    if (columns.empty() || records.size() < 2) return;
    const size_t width = columns.size();
    std::vector<SortKey> keys(records.size() * width);
    std::u16string arena;
    ReportOrderValue told;
    for (size_t r = 0; r < records.size(); ++r) {
        for (size_t c = 0; c < width; ++c) {
            SortKey& k = keys[r * width + c];
            const auto text = [&](const std::u16string& value) {
                k.kind = KeyKind::Text;
                k.offset = static_cast<uint32_t>(arena.size());
                k.length = static_cast<uint32_t>(value.size());
                for (char16_t ch : value) arena.push_back(os::ToUpperChar(ch));
            };
            // A record that tells the value spares making the item.
            if (Told(*records[r], columns[c], told)) {
                k.told = records[r];
            } else {
                k.item = records[r]->GetItem(columns[c]->GetItemIndex());
                if (!k.item) continue;
                if (!ValueOf(*k.item, told)) {
                    k.kind = KeyKind::Other;
                    continue;
                }
            }
            if (told.kind == ReportRecordItem::SortAs::kText) {
                text(told.text);
            } else {
                k.kind = KeyKind::Date;
                k.valid = told.dateValid;
                k.value = told.date;
            }
        }
    }

    const std::u16string_view text(arena);
    auto compare = [&](const SortKey& a, const SortKey& b, const ReportColumn* column) {
        const bool x = a.item || a.told, y = b.item || b.told;
        if (!x || !y) return int(x) - int(y);
        if (a.kind == KeyKind::Text && b.kind == KeyKind::Text)
            return Sign(text.substr(a.offset, a.length).compare(text.substr(b.offset, b.length)));
        if (a.kind == KeyKind::Date && b.kind == KeyKind::Date) {
            if (!a.valid || !b.valid) return int(a.valid) - int(b.valid);
            return int(a.value > b.value) - int(a.value < b.value);
        }
        // Keys of different kinds: the items compare themselves (made now where told).
        const ReportRecordItem* p = a.item ? a.item : a.told->GetItem(column->GetItemIndex());
        const ReportRecordItem* q = b.item ? b.item : b.told->GetItem(column->GetItemIndex());
        if (!p || !q) return int(p != nullptr) - int(q != nullptr);
        return p->Compare(column, q);
    };
    std::vector<uint32_t> order(records.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        const SortKey* a = &keys[x * width];
        const SortKey* b = &keys[y * width];
        for (size_t c = 0; c < width; ++c) {
            const int r = compare(a[c], b[c], columns[c]);
            if (r != 0) return columns[c]->IsSortedAscending() ? r < 0 : r > 0;
        }
        return false;
    });
    std::vector<ReportRecord*> sorted(records.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = records[order[i]];
    records.swap(sorted);
}

namespace {

// `a` against `b` under one column, in the column's direction; `told` is what `a` told of the
// column's value, null when it told nothing (its item compares).
int CompareUnder(const ReportRecord& a, const ReportOrderValue* told, const ReportRecord& b, const ReportColumn* column) {
    int r = 0;
    ReportOrderValue q;
    bool toldB = Told(b, column, q);
    // A record whose item is made tells nothing (its item says): its item's value compares with
    // the other's told one, and no item is made for the other (one made would tell nothing from
    // then on and have the next record compared with it make its own, on through the list).
    if (told && !toldB)
        if (const ReportRecordItem* y = b.GetItem(column->GetItemIndex())) toldB = ValueOf(*y, q);
    ReportOrderValue own;
    if (!told && toldB)
        if (const ReportRecordItem* x = a.GetItem(column->GetItemIndex()); x && ValueOf(*x, own)) told = &own;
    // Records whose values are both known are compared by them, as their items would be.
    if (told && toldB && told->kind == q.kind) {
        const ReportOrderValue& p = *told;
        if (p.kind == ReportRecordItem::SortAs::kText) {
            const size_t n = std::min(p.text.size(), q.text.size());
            for (size_t i = 0; i < n && r == 0; ++i) {
                const char16_t u = os::ToUpperChar(p.text[i]), v = os::ToUpperChar(q.text[i]);
                r = (u > v) - (u < v);
            }
            if (r == 0) r = (p.text.size() > q.text.size()) - (p.text.size() < q.text.size());
        } else if (!p.dateValid || !q.dateValid) {
            r = int(p.dateValid) - int(q.dateValid);
        } else {
            r = (p.date > q.date) - (p.date < q.date);
        }
        return column->IsSortedAscending() ? r : -r;
    }
    const ReportRecordItem* x = a.GetItem(column->GetItemIndex());
    const ReportRecordItem* y = b.GetItem(column->GetItemIndex());
    using SortAs = ReportRecordItem::SortAs;
    const SortAs kind = x && y && x->SortKind() == y->SortKind() ? x->SortKind() : SortAs::kOther;
    if (!x || !y) {
        r = int(x != nullptr) - int(y != nullptr);
    } else if (kind == SortAs::kText) {
        const auto* tx = static_cast<const ReportRecordItemText*>(x);
        const auto* ty = static_cast<const ReportRecordItemText*>(y);
        // Code unit by code unit in upper case, as the sort's keys compare.
        const std::u16string &p = tx->GetValue(), &q = ty->GetValue();
        const size_t n = std::min(p.size(), q.size());
        for (size_t i = 0; i < n && r == 0; ++i) {
            const char16_t u = os::ToUpperChar(p[i]), v = os::ToUpperChar(q[i]);
            r = (u > v) - (u < v);
        }
        if (r == 0) r = (p.size() > q.size()) - (p.size() < q.size());
    } else if (kind == SortAs::kDate) {
        const auto* dx = static_cast<const ReportRecordItemDateTime*>(x);
        const auto* dy = static_cast<const ReportRecordItemDateTime*>(y);
        const bool vx = dx->GetValue().IsValid(), vy = dy->GetValue().IsValid();
        if (!vx || !vy) {
            r = int(vx) - int(vy);
        } else {
            const int64_t p = dx->GetValue().GetValue().GetValue(), q = dy->GetValue().GetValue().GetValue();
            r = (p > q) - (p < q);
        }
    } else {
        r = Sign(x->Compare(column, y));
    }
    return column->IsSortedAscending() ? r : -r;
}

}  // namespace

int CompareReportRecords(const ReportRecord& a, const ReportRecord& b, const std::vector<const ReportColumn*>& columns) {
    ReportOrderValue p;
    for (const ReportColumn* column : columns)
        if (const int r = CompareUnder(a, Told(a, column, p) ? &p : nullptr, b, column); r != 0) return r;
    return 0;
}

ReportOrderKey::ReportOrderKey(const ReportRecord& record, const std::vector<const ReportColumn*>& columns)
    : record_(&record), values_(std::min<size_t>(columns.size(), 64)) {
    for (size_t c = 0; c < values_.size(); ++c)
        if (Told(record, columns[c], values_[c])) told_ |= uint64_t{1} << c;
}

int ReportOrderKey::Compare(const ReportRecord& other, const std::vector<const ReportColumn*>& columns) const {
    for (size_t c = 0; c < columns.size(); ++c) {
        const bool told = c < values_.size() && (told_ >> c & 1);
        if (const int r = CompareUnder(*record_, told ? &values_[c] : nullptr, other, columns[c]); r != 0) return r;
    }
    return 0;
}

}  // namespace kit
