#include "settings/program_settings.h"
#include "ecg/record_context.h"

namespace {

// Process-wide, as the frame theme is: the last applied "EnableAero" value and whether the
// first application (at start-up, before the frame is themed) is still to come.
uint8_t g_lastAero = 0;
bool g_pendingFirstApply = true;
bool g_viewOptionsApplied = false;

}  // namespace

void ResetFrameThemeState() {
    g_lastAero = 0;
    g_pendingFirstApply = true;
    g_viewOptionsApplied = false;
}

void RecordContext::ApplyDisplaySettings() {
    const uint8_t aero = settings_.other.enableAero ? 1 : 0;
    if (aero == g_lastAero) {
        if (!g_pendingFirstApply) return;
        if (aero == 1) {
            g_pendingFirstApply = false;
            return;
        }
        if (aero != 0) return;
    }
    g_lastAero = aero;
    host_.SetCompositionOff(aero == 0);
    if (!g_pendingFirstApply && host_.MainWindowExists()) host_.RefreshFrameTheme();
    g_pendingFirstApply = false;
}

void RecordContext::ApplyViewOptions() {
    if (g_viewOptionsApplied) return;
    g_viewOptionsApplied = true;
    ApplyDisplaySettings();
}
