/*
 * Draws a ribbon whose tabs can carry close buttons, sizes its fonts and row height from the
 * system font, and repaints it when its frame gains or loses activation. The bar installs the
 * theme as its art provider; the theme picks a colour slot for each tab and hands the drawing to
 * its tab paint manager. Bar and paint manager share one close button rectangle for painting and
 * for clicks. A click on that button is not handled here but sent to the top-level window as
 * EVT_RIBBON_TAB_NOTIFY. The frame hook is a separate object that the bar owns and that binds
 * itself to the frame.
 */
#include "ui/ribbon_bar.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>

#include "kit/bitmap_resource.h"
#include "kit/kit_calls.h"
#include "kit/res_module.h"
#include "ui/text_font.h"

namespace ui {

wxDEFINE_EVENT(EVT_RIBBON_TAB_NOTIFY, wxCommandEvent);

namespace {

wxBitmap CloseImage(const char16_t* name) {
    if (!kit::HasBuiltinModule()) return {};
    return kit::LoadBitmapResource(kit::BuiltinModule(), kit::ResName(name));
}

constexpr int kCloseGap = 3;       // between the kit's close button and the tab's right edge
constexpr int kCloseShiftLeft = 5;  // how much further left the program draws it
constexpr int kCloseSize = 11;      // when the image is missing
constexpr int kCaptionRoom = 12;       // a group's frame and the caption's margins
constexpr int kOptionButtonRoom = 15;  // a group's option button beside its caption

}  // namespace

// ---- CExplorerTabPaintManager ----

CExplorerTabPaintManager::CExplorerTabColorSet::CExplorerTabColorSet() {
    slots_.fill(kNoSlotColour);
    defaults_ = {wxColour(255, 255, 255), wxColour(0xDD, 0xE8, 0xF5), wxColour(0xC4, 0xD7, 0xEE),
                 wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)};
}

void CExplorerTabPaintManager::CExplorerTabColorSet::SetSlotColour(TabColorSlot slot, int64_t rgb) {
    slots_[static_cast<size_t>(slot)] = rgb;
}

// A slot that was set holds 0xRRGGBB with red in the high byte, so 0xDDE8F5 gives 221, 232, 245. A
// slot still at kNoSlotColour falls back to the default for the same index, so both arrays must
// keep the order of TabColorSlot.
wxColour CExplorerTabPaintManager::CExplorerTabColorSet::Colour(TabColorSlot slot) const {
    const int64_t c = slots_[static_cast<size_t>(slot)];
    if (c == kNoSlotColour) return defaults_[static_cast<size_t>(slot)];
    return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

int CExplorerTabPaintManager::CExplorerTabAppearance::HeaderHeight() const {
    return theme_->Metrics().tabRowHeight + 1;
}

CExplorerTabPaintManager::CExplorerTabPaintManager(const CXTPRibbonThemeEx* theme, bool clearType)
    : appearance_(theme),
      clearType_(clearType),
      closeNormal_(CloseImage(u"IDB_CLOSE_NORMAL")),
      closeHot_(CloseImage(u"IDB_CLOSE_HOT")) {}

// Painting and the click test both come here, so the picture and the area that reacts stay
// together. GetRight() is the last pixel inside the tab, hence the + 1. For a tab at x 0, 100
// wide, with an 11 pixel image: 100 - 3 - 11 = 86, and 5 further left is 81.
wxRect CExplorerTabPaintManager::CloseButtonRect(const wxRect& tab) const {
    const wxSize size = closeNormal_.IsOk() ? closeNormal_.GetSize() : wxSize(kCloseSize, kCloseSize);
    const int kitX = tab.GetRight() + 1 - kCloseGap - size.x;
    return {kitX - kCloseShiftLeft, tab.y + (tab.height - size.y) / 2, size.x, size.y};
}

void CExplorerTabPaintManager::DrawTab(wxDC& dc, const wxRect& rect, const wxString& label, TabColorSlot slot,
                                       bool closeButton, bool closePressed) const {
    const wxColour face = colors_.Colour(slot);
    dc.SetBrush(wxBrush(face));
    dc.SetPen(wxPen(face.ChangeLightness(80)));
    // The two extra pixels of height push most of the rounding at the bottom below the tab's own
    // rectangle, so it looks round only at the top.
    dc.DrawRoundedRectangle(rect.x, rect.y, rect.width, rect.height + 2, 3);
    dc.SetTextForeground(slot == TabColorSlot::Disabled ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)
                                                        : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    wxRect text = rect;
    // The label is centred in what is left of the button, not in the whole tab, so a long text
    // does not run under the picture.
    if (closeButton) text.width = CloseButtonRect(rect).x - rect.x;
    dc.DrawLabel(label, text, wxALIGN_CENTER);
    if (!closeButton) return;
    const wxRect r = CloseButtonRect(rect);
    const wxBitmap& image = closePressed ? closeHot_ : closeNormal_;
    if (image.IsOk()) dc.DrawBitmap(image, r.x, r.y, true);
}

// ---- CXTPRibbonThemeEx ----

namespace {
bool g_systemFontHeightAtStart = false;
}  // namespace

// The flag is read in the theme's constructor only. Since the bar creates its theme while it is
// being constructed, this has to be called before the bar exists; later calls leave existing
// themes unchanged.
void CXTPRibbonThemeEx::SetSystemFontHeightAtStart(bool on) { g_systemFontHeightAtStart = on; }

CXTPRibbonThemeEx::CXTPRibbonThemeEx() : keepSystemHeight_(g_systemFontHeightAtStart), tabs_(CreateTabPaintManager()) {
    RefreshMetrics();
}

std::unique_ptr<CExplorerTabPaintManager> CXTPRibbonThemeEx::CreateTabPaintManager() {
    return std::make_unique<CExplorerTabPaintManager>(this, true);
}

// The metrics come first because the label font takes its height from them, and HeaderHeight()
// reads the same metrics for the tab row. Run this again after a change to the font size or the
// height setting, or fonts and row height keep their old values.
void CXTPRibbonThemeEx::RefreshMetrics() {
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const int systemHeight = LogFontFromFont(system).height;
    metrics_ = ComputeRibbonMetrics(systemHeight, themeFontSize_, keepSystemHeight_);
    // Kept at the system's height, the labels take the system font as it is: a pixel height
    // read back from it names the cell, not the glyphs, and would shrink a CJK face's.
    wxFont font = system;
    // A font height may be negative, as in a LOGFONT, where the sign tells glyph height from cell
    // height; SetPixelSize needs the plain size. Width 0 lets the system choose a matching one.
    if (!keepSystemHeight_) font.SetPixelSize(wxSize(0, std::abs(metrics_.fontHeight)));
    SetFont(wxRIBBON_ART_TAB_LABEL_FONT, font);
    SetFont(wxRIBBON_ART_BUTTON_BAR_LABEL_FONT, font);
    SetFont(wxRIBBON_ART_PANEL_LABEL_FONT, font);
    // A button that cannot be used says so by its label too, not only by its picture.
    SetColour(wxRIBBON_ART_BUTTON_BAR_LABEL_DISABLED_COLOUR, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
}

wxRibbonArtProvider* CXTPRibbonThemeEx::Clone() const {
    // The copy builds a tab paint manager of its own that points back to the copy, so it does not
    // depend on the life of this theme. The constructor has already computed metrics from the
    // global flag, which is why the settings and metrics are overwritten afterwards.
    auto* copy = new CXTPRibbonThemeEx;
    CloneTo(copy);
    copy->keepSystemHeight_ = keepSystemHeight_;
    copy->themeFontSize_ = themeFontSize_;
    copy->metrics_ = metrics_;
    return copy;
}

int CXTPRibbonThemeEx::GetTabCtrlHeight(wxDC&, wxWindow*, const wxRibbonPageTabInfoArray&) {
    return tabs_->Appearance().HeaderHeight();
}

wxSize CXTPRibbonThemeEx::GetPanelSize(wxDC& dc, const wxRibbonPanel* wnd, wxSize clientSize, wxPoint* clientOffset) {
    wxSize size = wxRibbonMSWArtProvider::GetPanelSize(dc, wnd, clientSize, clientOffset);
    if (!wnd) return size;
    dc.SetFont(GetFont(wxRIBBON_ART_PANEL_LABEL_FONT));
    // The caption is drawn inside the frame with a pixel on each side; the option button takes
    // its own room at the right.
    int caption = dc.GetTextExtent(wnd->GetLabel()).x + kCaptionRoom;
    // The panel only ever grows here: a caption 60 pixels wide asks for 72, or 87 with an option
    // button, and a wider size from the base class stays.
    if (wnd->HasExtButton()) caption += kOptionButtonRoom;
    size.x = std::max(size.x, caption);
    return size;
}

void CXTPRibbonThemeEx::DrawTab(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfo& tab) {
    auto* bar = dynamic_cast<CXTPRibbonBarEx*>(wnd);
    // The window may be a plain ribbon bar. It is then treated as pinned and gets no close
    // buttons.
    const wxRibbonDisplayMode mode = bar ? bar->GetDisplayMode() : wxRIBBON_BAR_PINNED;
    TabState state;
    state.selected = tab.active;
    state.highlighted = tab.hovered || tab.highlight;
    state.disabled = tab.page && !tab.page->IsEnabled();
    const TabColorSlot slot = ChooseTabColorSlot(state, mode != wxRIBBON_BAR_PINNED, mode == wxRIBBON_BAR_EXPANDED);
    // Close buttons are kept by page index, so the page has to be turned into its position first.
    // Without a bar or a page the index is -1, and the test on the next line stops before the cast
    // to size_t.
    const int index = bar && tab.page ? bar->GetPageNumber(tab.page) : -1;
    const bool close = index >= 0 && bar->HasTabCloseButton(static_cast<size_t>(index));
    // The tab's width was measured in the tab font: its label is drawn in it too.
    dc.SetFont(GetFont(wxRIBBON_ART_TAB_LABEL_FONT));
    tabs_->DrawTab(dc, tab.rect, tab.page ? tab.page->GetLabel() : wxString(), slot, close,
                   close && bar->PressedCloseButton() == index);
}

// ---- CTQXTPOffice2007FrameHook ----

CTQXTPOffice2007FrameHook::~CTQXTPOffice2007FrameHook() { Detach(); }

void CTQXTPOffice2007FrameHook::Attach(wxTopLevelWindow* site) {
    // Dropping the old binding first means that attaching twice never leaves two handlers, and
    // that attaching to null simply leaves the hook detached.
    Detach();
    if (!site) return;
    site_ = site;
    site_->Bind(wxEVT_ACTIVATE, &CTQXTPOffice2007FrameHook::OnActivate, this);
}

void CTQXTPOffice2007FrameHook::Detach() {
    if (!site_) return;
    site_->Unbind(wxEVT_ACTIVATE, &CTQXTPOffice2007FrameHook::OnActivate, this);
    site_ = nullptr;
}

void CTQXTPOffice2007FrameHook::OnActivate(wxActivateEvent& e) {
    OnNcActivate(e.GetActive());
    // Skipping passes the event on, so the frame's own activation handling still runs.
    e.Skip();
}

// Returns false only when the hook is detached. A nested call made while the bar is being
// refreshed returns at once through inside_, without touching lastActive_.
bool CTQXTPOffice2007FrameHook::OnNcActivate(bool active) {
    if (!site_) return false;
    if (inside_) return true;
    inside_ = true;
    bool state = active;
    // A disabled frame, such as one behind a modal dialog, counts as inactive even when
    // stayActive_ is set; the order of these two tests decides that.
    if (!site_->IsEnabled()) state = false;
    else if (stayActive_) state = true;
    // The bar is repainted only on a real change. The new state is recorded below even if the
    // frame is hidden, so showing it later does not count as a change.
    if (site_->IsShown() && state != lastActive_ && bar_) bar_->Refresh();
    lastActive_ = state;
    inside_ = false;
    return true;
}

// ---- CXTPRibbonBarEx ----

CXTPRibbonBarEx::CXTPRibbonBarEx(wxWindow* parent, wxWindowID id, long style)
    : wxRibbonBar(parent, id, wxDefaultPosition, wxDefaultSize, style) {
    // The bar takes ownership of the art provider, so the theme is not deleted here.
    SetArtProvider(new CXTPRibbonThemeEx);
    Bind(wxEVT_LEFT_DOWN, &CXTPRibbonBarEx::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CXTPRibbonBarEx::OnLeftUp, this);
    Bind(wxEVT_CONTEXT_MENU, &CXTPRibbonBarEx::OnContextMenu, this);
    // A button's command may open a modal dialog, which takes the pointer's leaving with it:
    // the button's tool tip goes before the command runs, or it would stay over the dialog.
    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [](wxRibbonButtonBarEvent& e) {
        if (wxRibbonButtonBar* bar = e.GetBar()) bar->UnsetToolTip();
        e.Skip();
    });
}

// The hook holds a pointer to this bar and is bound to the frame, so it goes first, while the bar
// is still whole.
CXTPRibbonBarEx::~CXTPRibbonBarEx() { frameHook_.reset(); }

// The page is remembered by index and is not checked here; TabCloseButtonRect compares it with the
// number of pages each time it is asked.
void CXTPRibbonBarEx::ShowTabCloseButton(size_t page, bool on) {
    if (on) closeTabs_.insert(page);
    else closeTabs_.erase(page);
    Refresh(false);
}

// An empty rectangle means there is nothing to click: the tab has no close button, the page does
// not exist, or another art provider is in use.
wxRect CXTPRibbonBarEx::TabCloseButtonRect(size_t page) const {
    if (!HasTabCloseButton(page) || page >= m_pages.GetCount()) return {};
    auto* theme = dynamic_cast<CXTPRibbonThemeEx*>(GetArtProvider());
    if (!theme) return {};
    return theme->TabPaintManager().CloseButtonRect(m_pages.Item(page).rect);
}

int CXTPRibbonBarEx::TabAt(const wxPoint& client) {
    int index = -1;
    return HitTestTabs(client, &index) ? index : -1;
}

void CXTPRibbonBarEx::OnLeftDown(wxMouseEvent& e) {
    // A click on a close button is the tab's, whichever tab is selected and also on a
    // minimised ribbon; anything else is the toolkit's.
    for (size_t page : closeTabs_) {
        const wxRect r = TabCloseButtonRect(page);
        if (r.IsEmpty() || !r.Contains(e.GetPosition())) continue;
        pressedClose_ = static_cast<int>(page);
        Refresh(false);
        wxCommandEvent notify(EVT_RIBBON_TAB_NOTIFY, GetId());
        notify.SetEventObject(this);
        notify.SetInt(kTabNavigateNotify);
        notify.SetExtraLong(static_cast<long>(page));
        if (wxWindow* frame = wxGetTopLevelParent(this)) frame->GetEventHandler()->ProcessEvent(notify);
        // The handler has run by now and may have changed closeTabs_, so the loop must not go on.
        // Leaving without Skip() also keeps the toolkit from selecting the tab.
        return;
    }
    e.Skip();
}

void CXTPRibbonBarEx::OnLeftUp(wxMouseEvent& e) {
    // The press was kept from the toolkit, so its release is kept back too. It only clears the
    // pressed picture, wherever the pointer is; the notification went out on the press.
    if (pressedClose_ >= 0) {
        pressedClose_ = -1;
        Refresh(false);
        return;
    }
    e.Skip();
}

void CXTPRibbonBarEx::OnContextMenu(wxContextMenuEvent& e) {
    if (!OffersContextMenu()) return;
    wxPoint at = e.GetPosition();
    // A menu opened from the keyboard has no pointer position, so it appears at the bar's top left
    // corner.
    if (at == wxDefaultPosition) at = ClientToScreen(wxPoint(0, 0));
    ShowContextMenu(at);
}

void CXTPRibbonBarEx::ShowContextMenu(const wxPoint& screen) {
    wxMenu menu;
    const int minimise = wxWindow::NewControlId();
    menu.AppendCheckItem(minimise, _("Minimize the Ribbon"));
    menu.Check(minimise, !ArePanelsShown());
    // With TPM_RETURNCMD the call gives back the chosen id instead of sending a command, so the
    // choice is handled right here. Closing the menu without a choice changes nothing.
    if (kit::KitTrackPopupMenu(&menu, kit::TPM_RETURNCMD, screen.x, screen.y, this) == minimise)
        ShowPanels(!ArePanelsShown());
    wxWindow::UnreserveControlId(minimise);
}

void EnableRibbonFrameTheme(CXTPRibbonBarEx& bar) {
    // A bar gets one hook at most, so this can be called repeatedly.
    if (bar.FrameHook()) return;
    auto hook = std::make_unique<CTQXTPOffice2007FrameHook>(&bar);
    hook->Attach(dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&bar)));
    bar.SetFrameHook(std::move(hook));
}

void RefreshRibbonFrameHook(CXTPRibbonBarEx& bar) {
    CTQXTPOffice2007FrameHook* hook = bar.FrameHook();
    if (!hook) return;
    auto* site = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&bar));
    if (hook->IsAttached()) {
        // The top-level window is looked up afresh, so a bar that has moved to another frame
        // follows that frame's activation.
        hook->Detach();
        hook->Attach(site);
    } else {
        hook->Attach(site);
        hook->Detach();
    }
}

}  // namespace ui
