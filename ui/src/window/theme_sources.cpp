/*
 * Connects the pane background to the dock art's colour, packed with red in the lowest byte, and
 * the ribbon dialog's colour to the theme; call it before either is needed.
 */
#include "ui/theme_sources.h"

#include <wx/aui/framemanager.h>
#include <wx/aui/dockart.h>

#include "ui/skin_dialog.h"
#include "ui/theme.h"

namespace ui {

void InstallThemeSources() {
    SetPaneBackgroundSource([] {
        wxAuiDefaultDockArt art;
        const wxColour c = art.GetColour(wxAUI_DOCKART_BACKGROUND_COLOUR);
        return static_cast<uint32_t>(c.Red()) | (uint32_t(c.Green()) << 8) | (uint32_t(c.Blue()) << 16);
    });
    CXTPRibbonDialog::SetThemeColorSource([](int index) { return GetThemeColor(index); });
}

}  // namespace ui
