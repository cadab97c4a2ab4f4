// Keeps child controls of a window in step with the window's size: every listed control keeps
// its left and top edge and stretches its right and bottom edge with the parent.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace ui {

struct LayoutMargins {
    double left = 0, top = 0, right = 0, bottom = 0;
};

class ChildLayout {
public:
    static constexpr size_t kMaxEntries = 256;
    // Change bits of the last size change.
    static constexpr uint32_t kLeftMoved = 0x40, kRightMoved = 0x80, kTopMoved = 0x10, kBottomMoved = 0x20;
    static constexpr uint32_t kStretchRightBottom = 0xF0;

    ChildLayout();

    // False without change when 256 entries exist.
    bool AddControl(int controlId, const LayoutMargins& margins);
    // Takes the parent's rectangles and each listed control's place; a null parent empties
    // the list.
    void Attach(wxWindow* parent);
    // Applies the parent's new window rectangle (in its own parent's coordinates, as Attach
    // took it); without one, the parent's current rectangle.
    void Relayout(std::optional<wxRect> newParentRect = std::nullopt);

    bool IsAttached() const { return attached_; }
    size_t Count() const { return entries_.size(); }
    uint32_t ChangeBits() const { return changeBits_; }
    wxColour Background() const { return background_; }

private:
    struct Entry {
        int id = 0;
        uint32_t flags = kStretchRightBottom;
        LayoutMargins margins;
        double left = 0, top = 0, right = 0, bottom = 0;  // client coordinates, margins outside
        double fracLeft = 0, fracTop = 0, fracRight = 0, fracBottom = 0;
        wxWindow* window = nullptr;
    };

    wxWindow* parent_ = nullptr;
    wxRect lastRect_, newRect_, client_;
    uint32_t changeBits_ = 0;
    int widthChange_ = 0, heightChange_ = 0;
    bool attached_ = false;
    wxColour background_;
    std::vector<Entry> entries_;
};

}  // namespace ui
