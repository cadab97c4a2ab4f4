// Connects the theme table to the window layer: entry 0's default comes from the docking
// art's pane background, and the ribbon dialogs read their background from the table.
#pragma once

namespace ui {

void InstallThemeSources();

}  // namespace ui
