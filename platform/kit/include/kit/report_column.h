// One column of the report control: which record item it shows, its caption, width,
// alignments and what the user may do with it.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Text alignment of headers and cells, as the window system's DrawText flags.
inline constexpr int kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2;
// Where a cell's glyph (check box) sits.
inline constexpr uint32_t kIconCenter = 0x200000, kIconRight = 0x400000, kIconTop = 0x1000000,
                          kIconBottom = 0x4000000;

class ReportColumn {
public:
    ReportColumn(int itemIndex, std::u16string caption, int width, bool autoSize = true, int iconId = -1,
                 bool sortable = true, bool visible = true)
        : itemIndex_(itemIndex), caption_(std::move(caption)), width_(width), autoSize_(autoSize),
          iconId_(iconId), sortable_(sortable), visible_(visible) {}

    int GetItemIndex() const { return itemIndex_; }
    const std::u16string& GetCaption() const { return caption_; }
    void SetCaption(std::u16string c) { caption_ = std::move(c); }

    int GetWidth() const { return width_; }
    void SetWidth(int w) { width_ = w < kMinWidth ? kMinWidth : w; }
    // The width the control lays the column out with (differs from the set width while the
    // header sizes its columns to the control).
    int GetDisplayWidth() const { return displayWidth_; }
    // The width its caption and the texts of its cells need to show uncut, as the control last
    // measured them (auto-sized lists only).
    int GetNeededWidth() const { return needWidth_; }

    int GetAlignment() const { return alignment_; }
    void SetAlignment(int a) { alignment_ = a; }
    // -1: the same as the cells.
    int GetHeaderAlignment() const { return headerAlignment_ < 0 ? alignment_ : headerAlignment_; }
    void SetHeaderAlignment(int a) { headerAlignment_ = a; }
    uint32_t GetIconAlignment() const { return iconAlignment_; }
    void SetIconAlignment(uint32_t a) { iconAlignment_ = a; }

    bool IsAutoSize() const { return autoSize_; }
    int GetIconId() const { return iconId_; }
    bool IsSortable() const { return sortable_; }
    void SetSortable(bool on) { sortable_ = on; }
    bool IsVisible() const { return visible_; }
    bool IsGroupable() const { return groupable_; }
    void SetGroupable(bool on) { groupable_ = on; }
    // Whether dragging the column out of the header hides it.
    bool IsAllowRemove() const { return allowRemove_; }
    void SetAllowRemove(bool on) { allowRemove_ = on; }
    bool IsEditable() const { return editable_; }
    void SetEditable(bool on) { editable_ = on; }
    bool IsSortedAscending() const { return ascending_; }

    static constexpr int kMinWidth = 10;

private:
    friend class ReportControl;
    int itemIndex_;
    std::u16string caption_;
    int width_;
    int displayWidth_ = 0;
    int needWidth_ = 0;  // what its caption and its cells' texts need, measured by the control
    int cellsNeedWidth_ = 0;  // what its cells' texts alone need
    bool autoSize_;
    int iconId_;
    bool sortable_;
    bool visible_;
    int alignment_ = kAlignLeft;
    int headerAlignment_ = -1;
    uint32_t iconAlignment_ = 0;
    bool groupable_ = true;
    bool allowRemove_ = true;
    bool editable_ = true;
    bool ascending_ = true;
};

}  // namespace kit
