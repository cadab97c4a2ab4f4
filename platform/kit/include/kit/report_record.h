// Records of the report control: a record owns one item per column item index and its child
// records; an item gives its text, its order against another item, its group caption and, for
// the check-box kind, its checked state and glyph.
#pragma once

#include <wx/colour.h>
#include <wx/datetime.h>
#include <wx/gdicmn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class wxDC;

namespace kit {

class ReportColumn;
class ReportControl;
class ReportRecord;
class ReportRow;

// What an item's drawing gets: the cell, the row and the control. The check-box step may
// narrow `textRect` to leave room for its glyph.
struct ReportDrawArgs {
    wxDC* dc = nullptr;
    ReportControl* control = nullptr;
    ReportRow* row = nullptr;
    ReportColumn* column = nullptr;
    wxRect cell;
    wxRect textRect;
};

class ReportRecordItem {
public:
    ReportRecordItem() = default;
    virtual ~ReportRecordItem() = default;
    ReportRecordItem(const ReportRecordItem&) = delete;
    ReportRecordItem& operator=(const ReportRecordItem&) = delete;

    virtual std::u16string GetCaption(const ReportColumn* column) const;
    // Negative, 0 or positive as this item sorts before, with or after `other`.
    virtual int Compare(const ReportColumn* column, const ReportRecordItem* other) const;
    // The caption of the group row that gathers records by this item.
    virtual std::u16string GetGroupCaption(const ReportColumn* column) const;
    // Draws the check box when the item has one.
    virtual void DrawCheckBox(ReportDrawArgs& args);
    // The mouse rests on the item's cell (client coordinates).
    virtual void OnMouseMove(ReportControl* control, const wxPoint& point);

    ReportRecord* GetRecord() const { return record_; }

    // How sorting compares the item: by its text, by its date, or by its own Compare. Found
    // once per item: a list of 100,000 records compares the same items many times.
    enum class SortAs : uint8_t { kUnknown, kText, kDate, kOther };
    SortAs SortKind() const;

    void SetTextColor(const wxColour& c) { textColor_ = c; }
    // Invalid: the control's text colour.
    const wxColour& GetTextColor() const { return textColor_; }

    void SetEditable(bool on) { editable_ = on; }
    bool IsEditable() const { return editable_; }
    void SetEnabled(bool on) { enabled_ = on; }
    bool IsEnabled() const { return enabled_; }
    void HasCheckbox(bool on) { hasCheckbox_ = on; }
    bool GetHasCheckbox() const { return hasCheckbox_; }
    void SetChecked(bool on) { checked_ = on; }
    bool IsChecked() const { return checked_; }
    // True when the user may change the item: it, its column (when given) and the control
    // allow editing.
    bool CanEdit(const ReportControl* control, const ReportColumn* column) const;

    // The glyph last drawn for this item, in client coordinates (empty before drawing).
    const wxRect& CheckGlyphRect() const { return glyphRect_; }
    void SetCheckGlyphRect(const wxRect& r) { glyphRect_ = r; }

private:
    friend class ReportRecord;
    ReportRecord* record_ = nullptr;
    wxColour textColor_;
    bool editable_ = true;
    bool enabled_ = true;
    bool hasCheckbox_ = false;
    bool checked_ = false;
    mutable SortAs sortAs_ = SortAs::kUnknown;
    wxRect glyphRect_;
};

class ReportRecordItemText : public ReportRecordItem {
public:
    explicit ReportRecordItemText(std::u16string text = {}) : text_(std::move(text)) {}
    std::u16string GetCaption(const ReportColumn*) const override { return text_; }
    // Two text items compare their texts in place (sorting large lists makes no copies).
    int Compare(const ReportColumn* column, const ReportRecordItem* other) const override;
    void SetValue(std::u16string text) { text_ = std::move(text); }
    const std::u16string& GetValue() const { return text_; }

private:
    std::u16string text_;
};

// A date and time shown with a strftime-style format; it sorts by its value.
class ReportRecordItemDateTime : public ReportRecordItem {
public:
    explicit ReportRecordItemDateTime(const wxDateTime& value = wxDateTime()) : value_(value) {}
    std::u16string GetCaption(const ReportColumn*) const override;
    int Compare(const ReportColumn* column, const ReportRecordItem* other) const override;

    void SetValue(const wxDateTime& v) { value_ = v; }
    const wxDateTime& GetValue() const { return value_; }
    void SetFormatString(std::u16string format) { format_ = std::move(format); }
    const std::u16string& GetFormatString() const { return format_; }

private:
    wxDateTime value_;
    std::u16string format_ = u"%Y-%m-%d %H:%M:%S";
};

// What sorting and grouping read of an item, told by a record without making the item: its
// kind, and its text or its date (milliseconds since 1970, as wxDateTime keeps it).
struct ReportOrderValue {
    ReportRecordItem::SortAs kind = ReportRecordItem::SortAs::kUnknown;
    std::u16string text;
    int64_t date = 0;
    bool dateValid = false;
};

class ReportRecord {
public:
    ReportRecord() = default;
    virtual ~ReportRecord() = default;
    ReportRecord(const ReportRecord&) = delete;
    ReportRecord& operator=(const ReportRecord&) = delete;

    // Items are addressed by their column's item index: the n-th added item is index n. A
    // record that keeps its data elsewhere may instead make its items when the control first
    // asks for them (overriding GetItem and GetItemCount).
    template <typename T>
    T* AddItem(std::unique_ptr<T> item) {
        T* raw = item.get();
        Adopt(std::move(item));
        return raw;
    }
    virtual ReportRecordItem* GetItem(int itemIndex) const;
    virtual int GetItemCount() const { return static_cast<int>(Items().size()); }
    // The caption the item shows in `column` and whether it has a check box; false when the
    // record has no such item. A record that makes its items on demand may answer without
    // making one (measuring a column reads every record's caption).
    virtual bool DescribeItem(int itemIndex, const ReportColumn* column, std::u16string& caption, bool& checkbox) const;
    // What sorting by the item reads (a text or a date item) and the caption of its group,
    // told without making the item: a list sorts and groups by one column of every record.
    // False: the control asks the item (GetItem).
    virtual bool DescribeOrder(int itemIndex, const ReportColumn* column, ReportOrderValue& value) const;
    virtual bool DescribeGroup(int itemIndex, const ReportColumn* column, std::u16string& caption) const;

    ReportRecord* AddChild(std::unique_ptr<ReportRecord> child);
    int GetChildCount() const { return static_cast<int>(Children().size()); }
    ReportRecord* GetChild(int i) const { return Children()[static_cast<size_t>(i)].get(); }
    ReportRecord* GetParentRecord() const { return parent_; }

    void SetExpanded(bool on) { expanded_ = on; }
    bool IsExpanded() const { return expanded_; }
    // Position among the control's records or its parent's children.
    int GetIndex() const { return index_; }

protected:
    // Ties an item made on demand to this record (its GetRecord answers this record).
    void AttachItem(ReportRecordItem& item) const { item.record_ = const_cast<ReportRecord*>(this); }

private:
    friend class ReportControl;
    void Adopt(std::unique_ptr<ReportRecordItem> item);

    using ItemList = std::vector<std::unique_ptr<ReportRecordItem>>;
    using ChildList = std::vector<std::unique_ptr<ReportRecord>>;
    // What the record owns, made with its first item or child: a list's record that makes its
    // items on demand and has no children (most of a large list) keeps a pointer, not two
    // empty vectors.
    struct Owned {
        ItemList items;
        ChildList children;
    };
    const ItemList& Items() const;
    const ChildList& Children() const;
    Owned& Own();

    std::unique_ptr<Owned> owned_;
    ReportRecord* parent_ = nullptr;
    ReportRow* row_ = nullptr;  // the control's row of the record, once it has one
    bool expanded_ = false;
    int index_ = -1;
};

}  // namespace kit
