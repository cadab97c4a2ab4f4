// The ECG colour sets (light scheme 2, dark scheme 3) and the record of an ECG display panel
// that the form views list: its text size, its display-flag word, the colour sets it draws
// with and its two caption controls.
#pragma once

#include <cstdint>

inline constexpr int32_t kColorSchemeLight = 2;
inline constexpr int32_t kColorSchemeDark = 3;

// One colour set of the ECG display; the scheme it currently shows.
struct EcgColorSet {
    int32_t scheme = kColorSchemeLight;
};
struct EcgTraceColorSet : EcgColorSet {};
struct EcgPaperColorSet : EcgColorSet {};
struct EcgMarkColorSet : EcgColorSet {};

// The process-wide colour sets, each with scheme 2 applied at construction.
EcgTraceColorSet& GetEcgTraceColors();
EcgPaperColorSet& GetEcgPaperColors();
EcgMarkColorSet& GetEcgMarkColors();

// Switches the three colour sets to scheme 2 or 3 and counts the change; any other scheme
// changes nothing.
void SetViewColorScheme(int32_t scheme);
uint32_t GetViewColorSchemeChanges();

// The font side of a panel's caption control (a text control of the window layer).
class IPanelCaptionFont {
public:
    virtual bool SetFontSize(float points) = 0;

protected:
    ~IPanelCaptionFont() = default;
};

// The display-flag bit the form views set on panels that take the standard look.
inline constexpr uint32_t kPanelStandardLookFlag = 0x10000000;
inline constexpr float kPanelStandardTextSize = 11.0f;

struct EcgDisplayPanel {
    float textSize = 0.0f;
    uint32_t displayFlags = 0;
    EcgTraceColorSet* traceColors = nullptr;
    EcgPaperColorSet* paperColors = nullptr;
    IPanelCaptionFont* captions[2] = {nullptr, nullptr};
};

// Only a size above 0 that differs from the current one: stored and passed to each caption
// control that exists.
void SetPanelTextSize(EcgDisplayPanel& panel, float size);
// Sets (on) or clears the bits of the panel's display-flag word.
void SetDisplayFlag(EcgDisplayPanel& panel, bool on, uint32_t bits);
// The panel draws with the program's global colour sets.
void UseGlobalColorSets(EcgDisplayPanel& panel);
