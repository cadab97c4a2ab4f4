/*
 * Computes ribbon sizes, tab colours, progress bar fill and status pane widths as plain
 * arithmetic, with no drawing and no state kept between calls.
 */
#include "ui/ribbon_rules.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

int RibbonBaseFontSize(int systemFontHeight, int themeFontSize) {
    // The kit takes any non-zero theme size; here only one above 11 wins over the system's.
    const int s = themeFontSize > 11 ? themeFontSize : std::abs(systemFontHeight);
    // Sizes up to 12 all become 11, so the result is either 11 or at least 13.
    return s <= 12 ? 11 : s;
}

RibbonMetrics ComputeRibbonMetrics(int systemFontHeight, int themeFontSize, bool keepSystemHeight) {
    RibbonMetrics m;
    const int s = RibbonBaseFontSize(systemFontHeight, themeFontSize);
    m.baseSize = s;
    // Multiplying before dividing keeps the fraction until the final truncation. A base size of 16
    // gives a font height of 20, control height 30, group height 32 and tab row 34. A base size of
    // 11 ends at the minimums 22, 17 and 12.
    m.fontHeight = keepSystemHeight ? std::abs(systemFontHeight) : s * 120 / 96;
    m.controlHeight = std::max(22, s * 144 / 96 + 6);
    m.groupHeight = std::max(22, s * 195 / 96);
    const int row = s * 195 / 96;
    m.tabRowHeight = row <= 22 ? 23 : row + 2;
    m.smallButtonHeight = std::max(17, s * 144 / 96);
    m.halfControlHeight = std::max(12, m.controlHeight / 2);
    return m;
}

TabColorSlot ChooseTabColorSlot(const TabState& tab, bool ribbonMinimised, bool popupOpen) {
    if (tab.disabled) return TabColorSlot::Disabled;
    // On a minimised ribbon without an open popup, a selected tab is coloured like an unselected
    // one.
    if (tab.selected && (!ribbonMinimised || popupOpen)) return TabColorSlot::Selected;
    if (tab.highlighted || tab.focused) return TabColorSlot::Highlighted;
    return TabColorSlot::Normal;
}

int ProgressFillWidth(int width, int position, int lower, int upper) {
    if (upper == lower || width <= 0) return 0;
    // MulDiv: a 64-bit product, rounded half away from zero.
    const int64_t num = int64_t(width) * (int64_t(position) - lower);
    const int64_t den = int64_t(upper) - lower;
    // Adding half the divisor rounds: width 5 at position 1 of 0..2 is 2.5 and gives 3.
    const int64_t q = (std::llabs(num) * 2 + std::llabs(den)) / (std::llabs(den) * 2);
    const int64_t filled = (num < 0) != (den < 0) ? -q : q;
    return static_cast<int>(std::clamp<int64_t>(filled, 0, width));
}

// Takes the overflow from empty panes, left to right. Widths 50, 30, 40 with the last two empty
// and an overflow of 45 become 50, 0, 25. Overflow that does not fit is dropped.
std::vector<int> FitStatusWidths(std::vector<int> wanted, const std::vector<bool>& empty, int overflow) {
    for (size_t i = 0; i < wanted.size() && overflow > 0; ++i) {
        if (i >= empty.size() || !empty[i] || wanted[i] <= 0) continue;
        const int given = std::min(wanted[i], overflow);
        wanted[i] -= given;
        overflow -= given;
    }
    return wanted;
}

}  // namespace ui
