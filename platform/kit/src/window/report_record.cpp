/*
 * Holds the report's data: records own their items and child records, and items supply captions,
 * comparisons and check boxes. Storage for items and children is made on the first addition, while
 * reads of a bare record see shared empty lists. Text and date items compare by value with their
 * own kind and fall back to the caption comparison with others. A record can also describe its
 * values directly, and the base versions of the order and group queries tell nothing.
 */
#include "kit/report_record.h"

#include <wx/dc.h>
#include <wx/renderer.h>

#include "kit/report_control.h"
#include "kit/wx_text.h"
#include "os/text.h"

namespace kit {

std::u16string ReportRecordItem::GetCaption(const ReportColumn*) const { return {}; }

// The casts run once and the answer is kept in the item. Calling this from a base constructor
// would store kOther for good, since the derived type does not exist yet.
ReportRecordItem::SortAs ReportRecordItem::SortKind() const {
    if (sortAs_ == SortAs::kUnknown)
        sortAs_ = dynamic_cast<const ReportRecordItemText*>(this)       ? SortAs::kText
                  : dynamic_cast<const ReportRecordItemDateTime*>(this) ? SortAs::kDate
                                                                        : SortAs::kOther;
    return sortAs_;
}

// Any item ranks above a missing one. Captions are compared without regard to case.
int ReportRecordItem::Compare(const ReportColumn* column, const ReportRecordItem* other) const {
    if (!other) return 1;
    return os::CompareNoCase(GetCaption(column), other->GetCaption(column));
}

// Column "Size" and value "10" give "Size: 10"; without a column the text starts at the colon.
std::u16string ReportRecordItem::GetGroupCaption(const ReportColumn* column) const {
    std::u16string caption = column ? column->GetCaption() : std::u16string();
    caption += u": ";
    caption += GetCaption(column);
    return caption;
}

// Item, column and control must all allow editing. A null column does not stand in the way, but a
// null control refuses.
bool ReportRecordItem::CanEdit(const ReportControl* control, const ReportColumn* column) const {
    return editable_ && (!column || column->IsEditable()) && control && control->IsAllowEdit();
}

// Draws the box at the cell's left and moves the text past it. With the cell at 100 and a box 13
// wide, the box covers 102 to 114 and the text starts at 117. The text loses as much width as it
// is shifted, so its right edge stays put.
void ReportRecordItem::DrawCheckBox(ReportDrawArgs& args) {
    if (!hasCheckbox_ || !args.dc || !args.control) return;
    wxRendererNative& renderer = wxRendererNative::Get();
    const wxSize size = renderer.GetCheckBoxSize(args.control);
    const wxRect glyph(args.cell.x + 2, args.cell.y + (args.cell.height - size.y) / 2, size.x, size.y);
    int flags = checked_ ? int(wxCONTROL_CHECKED) : 0;
    if (!CanEdit(args.control, args.column) || !enabled_) flags |= wxCONTROL_DISABLED;
    renderer.DrawCheckBox(args.control, *args.dc, glyph, flags);
    const int shift = glyph.GetRight() + 3 - args.textRect.x;
    args.textRect.x += shift;
    args.textRect.width -= shift;
    // Kept for OnMouseMove, which shows the hand only over the place last drawn.
    glyphRect_ = glyph;
}

void ReportRecordItem::OnMouseMove(ReportControl* control, const wxPoint& point) {
    if (!control) return;
    const bool overGlyph = hasCheckbox_ && glyphRect_.Contains(point);
    control->SetCursor(overGlyph ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

int ReportRecordItemText::Compare(const ReportColumn* column, const ReportRecordItem* other) const {
    if (const auto* o = dynamic_cast<const ReportRecordItemText*>(other)) return os::CompareNoCase(text_, o->text_);
    return ReportRecordItem::Compare(column, other);
}

std::u16string ReportRecordItemDateTime::GetCaption(const ReportColumn*) const {
    if (!value_.IsValid()) return {};
    return FromWx(value_.Format(ToWx(format_)));
}

int ReportRecordItemDateTime::Compare(const ReportColumn* column, const ReportRecordItem* other) const {
    const auto* o = dynamic_cast<const ReportRecordItemDateTime*>(other);
    if (!o) return ReportRecordItem::Compare(column, other);
    // Must come before the comparisons below, which need valid dates. An unset date sorts before a
    // set one, and two unset dates are equal.
    if (!value_.IsValid() || !o->value_.IsValid()) return int(value_.IsValid()) - int(o->value_.IsValid());
    if (value_ < o->value_) return -1;
    return value_ > o->value_ ? 1 : 0;
}

const ReportRecord::ItemList& ReportRecord::Items() const {
    static const ItemList none;
    return owned_ ? owned_->items : none;
}

const ReportRecord::ChildList& ReportRecord::Children() const {
    static const ChildList none;
    return owned_ ? owned_->children : none;
}

// The one place that allocates the storage; the adding methods go through it.
ReportRecord::Owned& ReportRecord::Own() {
    if (!owned_) owned_ = std::make_unique<Owned>();
    return *owned_;
}

// A negative index, or one past the record's items, gives null, so a record may hold fewer items
// than there are columns.
ReportRecordItem* ReportRecord::GetItem(int itemIndex) const {
    const ItemList& items = Items();
    if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size())) return nullptr;
    return items[static_cast<size_t>(itemIndex)].get();
}

// When there is no item, both outputs are left untouched.
bool ReportRecord::DescribeItem(int itemIndex, const ReportColumn* column, std::u16string& caption,
                                bool& checkbox) const {
    const ReportRecordItem* item = GetItem(itemIndex);
    if (!item) return false;
    caption = item->GetCaption(column);
    checkbox = item->GetHasCheckbox();
    return true;
}

// False makes the sort fetch the item and use its value instead.
bool ReportRecord::DescribeOrder(int, const ReportColumn*, ReportOrderValue&) const { return false; }

bool ReportRecord::DescribeGroup(int, const ReportColumn*, std::u16string&) const { return false; }

// Takes ownership and links the item back to this record; a null item is ignored and allocates
// nothing.
void ReportRecord::Adopt(std::unique_ptr<ReportRecordItem> item) {
    if (!item) return;
    item->record_ = this;
    Own().items.push_back(std::move(item));
}

ReportRecord* ReportRecord::AddChild(std::unique_ptr<ReportRecord> child) {
    if (!child) return nullptr;
    child->parent_ = this;
    ChildList& children = Own().children;
    // The index is the child's place at the end of the list, so it is read before the push.
    child->index_ = static_cast<int>(children.size());
    children.push_back(std::move(child));
    // The record keeps ownership. The pointer stays valid as the list grows, because only the
    // owning pointers move.
    return children.back().get();
}

}  // namespace kit
