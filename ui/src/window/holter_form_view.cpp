/*
 * A scrolling form built from a dialog template, which paints its own background and passes filter
 * commands on to the shared display filters. Create builds the controls, notes their total size
 * and ends with PreSubclassWindow, which sets up the panels registered by then; AddPanel therefore
 * has to come before that step. The background colour and the scheme are shared by all views.
 */
#include "ui/holter_form_view.h"

#include <wx/dcclient.h>

#include "ecg/filters/display_filter_chain.h"
#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/emg_filter.h"
#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/workspace_painter.h"
#include "ui/skin_dialog.h"
#include "ui/theme.h"

namespace ui {

namespace {
uint32_t g_formBackground = 0xFF000000;
int32_t g_displayScheme = kColorSchemeLight;
bool g_filtersRegistered = false;
}  // namespace

uint32_t GetFormBackgroundColor() { return g_formBackground; }
int32_t GetDisplayColorScheme() { return g_displayScheme; }

// The colour is fetched after the scheme is switched, so the lookup runs under the new scheme.
// Views read the stored value when they next erase.
void SetDisplayColorScheme(int32_t scheme) {
    SetViewColorScheme(scheme);
    g_formBackground = GetThemeColor(kThemeViewCustom1);
    g_displayScheme = scheme;
}

CHolterFormView::CHolterFormView(uint32_t templateId) : templateId_(templateId) {
    if (!g_filtersRegistered) {
        // The chain and its filters are shared, so only the first view constructed registers them.
        g_filtersRegistered = true;
        RegisterDisplayFilters(GetDisplayFilterChain(), &GetDisplayBaselineFilter(), &GetDisplayEmgFilter());
    }
}

// Needs the size that Create records; before that there is no template extent to scroll over.
void CHolterFormView::ScrollOverTemplate() {
    SetVirtualSize(templateSize_);
    SetScrollRate(10, 10);
}

bool CHolterFormView::Create(wxWindow* parent) {
    kit::DialogTemplate tmpl;
    if (!kit::LoadDialogTemplate(kit::ResName(static_cast<uint16_t>(templateId_)), tmpl)) return false;
    return Create(parent, tmpl);
}

bool CHolterFormView::Create(wxWindow* parent, const kit::DialogTemplate& tmpl) {
    if (!wxScrolled<wxPanel>::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxTAB_TRAVERSAL | wxBORDER_NONE | wxHSCROLL | wxVSCROLL))
        return false;
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    kit::BuildForm(*this, tmpl, {});
    // Taken right after the controls are built, before a later layout by the parent can change the
    // size.
    templateSize_ = GetClientSize();
    Bind(wxEVT_ERASE_BACKGROUND, [this](wxEraseEvent& e) {
        // The event may come without a DC, in which case the view draws through one of its own. It
        // is not skipped, so no default erase follows.
        if (wxDC* dc = e.GetDC()) {
            OnEraseBackground(*dc);
        } else {
            wxClientDC client(this);
            OnEraseBackground(client);
        }
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        OnLayout();
        e.Skip();
    });
    PreSubclassWindow();
    return true;
}

void CHolterFormView::AddPanel(EcgDisplayPanel* panel, wxWindow* window, bool standardLook, bool globalColours) {
    panels_.push_back({panel, window, standardLook, globalColours});
}

void CHolterFormView::PreSubclassWindow() {
    for (const PanelEntry& p : panels_) {
        if (!p.panel) continue;
        if (p.standardLook) {
            SetPanelTextSize(*p.panel, kPanelStandardTextSize);
            SetDisplayFlag(*p.panel, true, kPanelStandardLookFlag);
        }
        if (p.globalColours) UseGlobalColorSets(*p.panel);
    }
}

bool CHolterFormView::OnEraseBackground(wxDC& dc) {
    DrawBackground(dc);
    return true;
}

void CHolterFormView::DrawBackground(wxDC& dc) {
    const wxRect client(wxPoint(0, 0), GetClientSize());
    if (backgroundMode_ == kBackgroundWorkspace) {
        wxRect pane;
        if (wxWindow* first = GetParent() ? kit::FindControl(*GetParent(), kFirstPaneId) : nullptr) {
            pane = first->GetScreenRect();
            // The pane is a child of the parent, so its place goes through screen coordinates into
            // this view's; its size needs no change. Without such a pane, the painter gets an
            // empty rectangle.
            pane.SetPosition(ScreenToClient(pane.GetPosition()));
        }
        kit::PaintWorkspaceBackground(dc, client, pane);
        return;
    }
    const wxColour colour = ColourFromArgb(g_formBackground);
    dc.SetBrush(wxBrush(colour));
    dc.SetPen(wxPen(colour));
    dc.DrawRectangle(client);
}

int CHolterFormView::OnViewNotify(int code, bool on) {
    const int answer = ApplyDisplayFilterNotification(GetDisplayFilterChain(), code, on);
    // A negative answer means that the chain did not take the code: the caller gets 0 and nothing
    // is repainted.
    if (answer < 0) return 0;
    for (const PanelEntry& p : panels_)
        if (p.window) p.window->Refresh(false);
    return answer;
}

}  // namespace ui
