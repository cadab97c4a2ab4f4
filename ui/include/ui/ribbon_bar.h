// The program's ribbon on the toolkit's ribbon bar: the ribbon theme (its metrics and its tab
// painter with four colour slots and a close button on chosen tabs), the ribbon bar (no
// context menu once it is set up; a click on a tab's close button is told to the frame), the
// frame hook that follows the frame's activation, and the docking-pane manager.
#pragma once

#include <wx/aui/framemanager.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>
#include <wx/toplevel.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "ui/ribbon_rules.h"

namespace ui {

class CXTPRibbonThemeEx;
class CXTPRibbonBarEx;

// The notification a click on a tab's close button sends to the frame: the event's int is
// the code, its extra long the page index.
inline constexpr int kTabNavigateNotify = -570;
wxDECLARE_EVENT(EVT_RIBBON_TAB_NOTIFY, wxCommandEvent);

class CExplorerTabPaintManager {
public:
    class CExplorerTabColorSet {
    public:
        CExplorerTabColorSet();
        // An RGB colour 0x00RRGGBB for the slot, or kNoSlotColour for the slot's default.
        void SetSlotColour(TabColorSlot slot, int64_t rgb);
        wxColour Colour(TabColorSlot slot) const;

    private:
        std::array<int64_t, 4> slots_;
        std::array<wxColour, 4> defaults_;
    };

    class CExplorerTabAppearance {
    public:
        explicit CExplorerTabAppearance(const CXTPRibbonThemeEx* theme) : theme_(theme) {}
        // The ribbon theme's tab row plus 1.
        int HeaderHeight() const;

    private:
        const CXTPRibbonThemeEx* theme_;
    };

    CExplorerTabPaintManager(const CXTPRibbonThemeEx* theme, bool clearType);

    CExplorerTabColorSet& Colors() { return colors_; }
    const CExplorerTabAppearance& Appearance() const { return appearance_; }
    bool ClearType() const { return clearType_; }

    // Where the close button of a tab is drawn: 5 pixels left of the kit's place (the tab's
    // right edge less a 3-pixel gap, centred vertically).
    wxRect CloseButtonRect(const wxRect& tab) const;
    void DrawTab(wxDC& dc, const wxRect& rect, const wxString& label, TabColorSlot slot, bool closeButton,
                 bool closePressed) const;

private:
    CExplorerTabColorSet colors_;
    CExplorerTabAppearance appearance_;
    bool clearType_;
    wxBitmap closeNormal_, closeHot_;
};

class CXTPRibbonThemeEx : public wxRibbonMSWArtProvider {
public:
    CXTPRibbonThemeEx();

    // On: the ribbon font keeps the system font's height. Takes effect at the next
    // RefreshMetrics.
    void SetSystemFontHeightSwitch(bool on) { keepSystemHeight_ = on; }
    // The switch every theme made from now on starts with: the start-up turns it on on
    // newer systems.
    static void SetSystemFontHeightAtStart(bool on);
    bool SystemFontHeightSwitch() const { return keepSystemHeight_; }
    void SetThemeFontSize(int size) { themeFontSize_ = size; }
    // Computes the metrics from the system font and applies the ribbon font to the art.
    void RefreshMetrics();
    const RibbonMetrics& Metrics() const { return metrics_; }
    CExplorerTabPaintManager& TabPaintManager() { return *tabs_; }

    wxRibbonArtProvider* Clone() const override;
    int GetTabCtrlHeight(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfoArray& pages) override;
    // A group is at least as wide as its caption (and its option button): a group of one
    // small button would cut its caption otherwise.
    wxSize GetPanelSize(wxDC& dc, const wxRibbonPanel* wnd, wxSize clientSize, wxPoint* clientOffset) override;
    void DrawTab(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfo& tab) override;

protected:
    virtual std::unique_ptr<CExplorerTabPaintManager> CreateTabPaintManager();

private:
    bool keepSystemHeight_ = false;
    int themeFontSize_ = 0;
    RibbonMetrics metrics_;
    std::unique_ptr<CExplorerTabPaintManager> tabs_;
};

// Follows the frame's activation: remembers the state and repaints the ribbon when it
// changes. The window manager draws the frame itself.
class CTQXTPOffice2007FrameHook {
public:
    explicit CTQXTPOffice2007FrameHook(wxRibbonBar* bar) : bar_(bar) {}
    ~CTQXTPOffice2007FrameHook();
    CTQXTPOffice2007FrameHook(const CTQXTPOffice2007FrameHook&) = delete;
    CTQXTPOffice2007FrameHook& operator=(const CTQXTPOffice2007FrameHook&) = delete;

    void Attach(wxTopLevelWindow* site);
    void Detach();
    bool IsAttached() const { return site_ != nullptr; }
    // The frame's activation message; answers true (handled).
    bool OnNcActivate(bool active);
    bool LastActive() const { return lastActive_; }
    // The framework keeps the window drawn active (while one of its pop-ups has the focus).
    void SetStayActive(bool on) { stayActive_ = on; }

private:
    void OnActivate(wxActivateEvent& e);
    wxRibbonBar* bar_;
    wxTopLevelWindow* site_ = nullptr;
    bool lastActive_ = false;
    bool stayActive_ = false;
    bool inside_ = false;
};

class CXTPRibbonBarEx : public wxRibbonBar {
public:
    explicit CXTPRibbonBarEx(wxWindow* parent, wxWindowID id = wxID_ANY, long style = wxRIBBON_BAR_DEFAULT_STYLE);
    ~CXTPRibbonBarEx() override;

    // On while the frame builds the ribbon; the frame clears it when done.
    bool SetupRunning() const { return setupRunning_; }
    void SetSetupRunning(bool on) { setupRunning_ = on; }
    void AllowCustomization(bool on) { customization_ = on; }
    bool OffersContextMenu() const { return RibbonOffersContextMenu(setupRunning_, customization_); }

    void ShowTabCloseButton(size_t page, bool on);
    bool HasTabCloseButton(size_t page) const { return closeTabs_.count(page) != 0; }
    // The page whose close button is held down, or -1.
    int PressedCloseButton() const { return pressedClose_; }
    // The close button of a page's tab in client coordinates; empty when it has none.
    wxRect TabCloseButtonRect(size_t page) const;
    // The index of the page whose tab lies under a client point, or -1.
    int TabAt(const wxPoint& client);

    CTQXTPOffice2007FrameHook* FrameHook() const { return frameHook_.get(); }
    void SetFrameHook(std::unique_ptr<CTQXTPOffice2007FrameHook> hook) { frameHook_ = std::move(hook); }

protected:
    // Shows the kit's ribbon menu at a screen position.
    virtual void ShowContextMenu(const wxPoint& screen);

private:
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnContextMenu(wxContextMenuEvent& e);

    bool setupRunning_ = true;
    bool customization_ = false;
    std::set<size_t> closeTabs_;
    int pressedClose_ = -1;
    std::unique_ptr<CTQXTPOffice2007FrameHook> frameHook_;
};

// Gives the ribbon a frame hook on its frame when it has none yet.
void EnableRibbonFrameTheme(CXTPRibbonBarEx& bar);
// Attaches the hook again after the frame-theme option changed.
void RefreshRibbonFrameHook(CXTPRibbonBarEx& bar);

class CXTPDockingPaneManagerEx : public wxAuiManager {
public:
    using wxAuiManager::wxAuiManager;
};

}  // namespace ui
