// The rules the ribbon, its tabs and the status-bar panes follow, without the window system.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

// The base font size s of the ribbon: the theme's own size when it is above 11, else the
// absolute height of the system font; 12 or less becomes 11.
int RibbonBaseFontSize(int systemFontHeight, int themeFontSize);

struct RibbonMetrics {
    int baseSize = 0;            // s
    int fontHeight = 0;          // the ribbon font's character height
    int controlHeight = 0;       // s * 144 / 96 + 6, at least 22
    int groupHeight = 0;         // s * 195 / 96, at least 22
    int tabRowHeight = 0;        // s * 195 / 96 + 2, or 23 when s * 195 / 96 is 22 or less
    int smallButtonHeight = 0;   // s * 144 / 96, at least 17
    int halfControlHeight = 0;   // controlHeight / 2, at least 12
};
// With `keepSystemHeight` the ribbon font keeps the system font's height instead of
// s * 120 / 96.
RibbonMetrics ComputeRibbonMetrics(int systemFontHeight, int themeFontSize, bool keepSystemHeight);

// The four colour slots of a ribbon tab.
enum class TabColorSlot { Selected = 0, Highlighted = 1, Normal = 2, Disabled = 3 };
struct TabState {
    bool selected = false, highlighted = false, focused = false, disabled = false;
};
// On a minimised ribbon the selected tab shows its colour only while the pop-up is open.
TabColorSlot ChooseTabColorSlot(const TabState& tab, bool ribbonMinimised, bool popupOpen);
inline constexpr int64_t kNoSlotColour = -1;

// The ribbon's context menu is offered while the ribbon is being set up or when the kit's
// customisation allows it.
inline bool RibbonOffersContextMenu(bool setupRunning, bool customizationAllowed) {
    return setupRunning || customizationAllowed;
}

// The filled width of a progress bar of `width` pixels: width * (position - lower) /
// (upper - lower), rounded as MulDiv rounds, within 0..width. Equal bounds fill nothing.
int ProgressFillWidth(int width, int position, int lower, int upper);

// The widths status panes take when their fields reach `overflow` pixels past the bar's edge
// (a narrow frame): the fixed panes with nothing to show (`empty`), first to last, give up
// their room until the rest fits; panes that show something keep their widths. Stretching
// panes (negative widths) stay as they are.
std::vector<int> FitStatusWidths(std::vector<int> wanted, const std::vector<bool>& empty, int overflow);

}  // namespace ui
