/*
 * Holds the process-wide colour sets, switches their scheme together, and applies text size, flag
 * bits and the shared sets to single panels.
 */
#include "ecg/display_panel.h"

namespace {
uint32_t g_schemeChanges = 0;
}

EcgTraceColorSet& GetEcgTraceColors() {
    static EcgTraceColorSet set;
    return set;
}

EcgPaperColorSet& GetEcgPaperColors() {
    static EcgPaperColorSet set;
    return set;
}

EcgMarkColorSet& GetEcgMarkColors() {
    static EcgMarkColorSet set;
    return set;
}

void SetViewColorScheme(int32_t scheme) {
    if (scheme != kColorSchemeLight && scheme != kColorSchemeDark) return;
    GetEcgTraceColors().scheme = scheme;
    GetEcgPaperColors().scheme = scheme;
    GetEcgMarkColors().scheme = scheme;
    // Moves on for each accepted scheme, even one equal to the current scheme.
    ++g_schemeChanges;
}

uint32_t GetViewColorSchemeChanges() { return g_schemeChanges; }

void SetPanelTextSize(EcgDisplayPanel& panel, float size) {
    // The negated test also turns away NaN, which fails the comparison.
    if (!(size > 0.0f) || size == panel.textSize) return;
    panel.textSize = size;
    for (IPanelCaptionFont* caption : panel.captions)
        if (caption) caption->SetFontSize(size);
}

void SetDisplayFlag(EcgDisplayPanel& panel, bool on, uint32_t bits) {
    if (on) panel.displayFlags |= bits;
    else panel.displayFlags &= ~bits;
}

// Stores pointers, so a later SetViewColorScheme reaches the panel without another call here.
void UseGlobalColorSets(EcgDisplayPanel& panel) {
    panel.traceColors = &GetEcgTraceColors();
    panel.paperColors = &GetEcgPaperColors();
}
