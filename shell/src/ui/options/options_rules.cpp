/*
 * Makes the option pages' decisions as free functions on plain values, with no window and no state
 * kept between calls. Several come in pairs that must change together: one turns a stored value
 * into what a page shows, the other turns the page's value back, as with folder texts, address
 * fields and the other options. Parsers report bad input with an empty optional and leave the
 * reaction to the caller. The width and start page rules serve the sheet and the record list page.
 */
#include "shell/ui/options_rules.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "os/text.h"

namespace shell {

// An unknown id selects the first page. The index is used on the sheet's page list, so
// kOptionsPageIds must keep the order in which the sheet adds its pages.
int OptionsStartPageIndex(int startPageId) {
    for (int i = 0; i < 4; ++i)
        if (kOptionsPageIds[i] == startPageId) return i;
    return 0;
}

// The branches meet at 67, where 67 + 28 = 95; a caption of 80 pixels gives 108.
int OptionsNavigatorWidth(int widestCaptionPixels) {
    return widestCaptionPixels >= 67 ? widestCaptionPixels + 28 : 95;
}

// Scales the widths so that the narrowest becomes 80 and the proportions stay: 70 and 110 give 80
// and 126. An empty list gives an empty result.
std::vector<uint32_t> ScaleRecordListWidths(const std::vector<int>& widths) {
    std::vector<uint32_t> out;
    if (widths.empty()) return out;
    // Widths below 1 count as 1, which also keeps the division below from dividing by zero.
    int narrowest = std::max(1, *std::min_element(widths.begin(), widths.end()));
    const float scale = 80.0f / static_cast<float>(narrowest);
    for (int w : widths) {
        // Adding 0.501 before truncating rounds to the nearest whole number: 125.714 becomes
        // 126.215 and is stored as 126.
        const double v = static_cast<double>(std::max(1, w)) * static_cast<double>(scale) + 0.501;
        out.push_back(static_cast<uint32_t>(std::trunc(v)));
    }
    return out;
}

namespace {
bool HasSeparator(const std::u16string& s) { return s.find_first_of(u"/\\") != std::u16string::npos; }
// Stops at one character, so a lone separator is not trimmed to nothing.
std::u16string TrimSeparators(std::u16string s) {
    while (s.size() > 1 && (s.back() == u'/' || s.back() == u'\\')) s.pop_back();
    return s;
}
}  // namespace

// Keeps the default folder as a bare name or an empty text, so it follows the program's folder if
// that moves. The parts are joined directly, so appFolder must end in a separator. With "C:\App\"
// and "Data", choosing "c:\app\data\" gives "Data", or an empty text if emptyIsDefault is set.
std::u16string StoredFolderChoice(const std::u16string& chosen, const std::u16string& appFolder,
                                  const std::u16string& defaultName, bool emptyIsDefault) {
    if (os::EqualsNoCase(TrimSeparators(chosen), TrimSeparators(appFolder + defaultName)))
        return emptyIsDefault ? std::u16string() : defaultName;
    return chosen;
}

// Reverses StoredFolderChoice: an empty text means the default folder, a bare name lies under
// appFolder, and a text with a separator is taken as it is.
std::u16string ResolveFolderText(const std::u16string& text, const std::u16string& appFolder,
                                 const std::u16string& defaultName) {
    if (text.empty()) return appFolder + defaultName;
    if (!HasSeparator(text)) return appFolder + text;
    return text;
}

bool IsGdtTextChar(char16_t c) {
    if (c < 0x20 || c == 0x7F) return false;
    for (const char16_t* f = kGdtForbidden; *f; ++f)
        if (*f == c) return false;
    return true;
}

// Dropped characters do not count towards the limit: with a limit of 4, "AB", a tab and "CDE" give
// "ABCD". A limit of 0 means none, which is what GdtFieldMaxLength returns for the folder.
std::u16string FilterGdtText(const std::u16string& text, size_t maxLength) {
    std::u16string out;
    for (char16_t c : text) {
        if (maxLength && out.size() >= maxLength) break;
        if (IsGdtTextChar(c)) out.push_back(c);
    }
    return out;
}

size_t GdtFieldMaxLength(GdtField field) {
    switch (field) {
        case kGdtLocalShort:
        case kGdtRemoteShort: return 4;
        case kGdtFolder: return 0;
        default: return 8;
    }
}

// Two short names of 4 characters fill the 8 allowed for a file name. The export name swaps them:
// "AAAA" and "BBBB" give "AAAABBBB" here and "BBBBAAAA" there.
std::u16string GdtDefaultImportName(const std::u16string& localShort, const std::u16string& remoteShort) {
    return localShort + remoteShort;
}
std::u16string GdtDefaultExportName(const std::u16string& localShort, const std::u16string& remoteShort) {
    return remoteShort + localShort;
}

// Reports the first failure in field order. The folder and the two file names only have to be
// filled in; the remaining fields must have exactly their maximum length, which is returned with
// the failure.
std::optional<GdtCheckFailure> CheckGdtFields(const std::array<std::u16string, kGdtFieldCount>& texts) {
    for (int i = 0; i < kGdtFieldCount; ++i) {
        const auto field = static_cast<GdtField>(i);
        const size_t n = texts[i].size();
        switch (field) {
            case kGdtFolder:
            case kGdtImport:
            case kGdtExport:
                if (n == 0) return GdtCheckFailure{field, 2180, 0};
                break;
            default: {
                const int want = static_cast<int>(GdtFieldMaxLength(field));
                if (static_cast<int>(n) != want) return GdtCheckFailure{field, 2181, want};
            }
        }
    }
    return std::nullopt;
}

namespace {
// A number of at most `maxDigits` decimal digits no larger than `max`.
std::optional<uint32_t> ParseBounded(const std::u16string& text, size_t maxDigits, uint32_t max) {
    // The digit limit is checked first, so the sum cannot overflow with the limits used here.
    // Leading zeros count as digits: with a limit of 5, "00080" is 80 but "000080" is refused.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint32_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    if (v > max) return std::nullopt;
    return v;
}
}  // namespace

std::optional<uint16_t> ParsePortText(const std::u16string& text) {
    const auto v = ParseBounded(text, 5, 65535);
    if (!v) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

// The first field becomes the highest byte: "1", "2", "3", "4" give 0x01020304. One bad or empty
// field refuses the whole address.
std::optional<uint32_t> ParseAddressFields(const std::array<std::u16string, 4>& fields) {
    uint32_t address = 0;
    for (const auto& f : fields) {
        const auto v = ParseBounded(f, 3, 255);
        if (!v) return std::nullopt;
        address = (address << 8) | *v;
    }
    return address;
}

std::array<std::u16string, 4> AddressFields(uint32_t address) {
    std::array<std::u16string, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = os::FromUtf8(std::to_string((address >> (24 - 8 * i)) & 0xFF));
    return out;
}

OtherPageValues ShowOtherOptions(const OtherOptions& b) {
    OtherPageValues v;
    v.enableAero = b.enableAero;
    v.maxWindow = b.maxWindow;
    v.keepPace = (b.miscFlag & kMiscKeepPace) != 0;
    v.trayIcon = (b.miscFlag & kMiscTrayIcon) != 0;
    // If both bits are set, kMiscHookUpAfter wins and index 0 is shown.
    const uint32_t after = (b.miscFlag & kMiscHookUpAfter) ? kMiscHookUpAfter : (b.miscFlag & kMiscInitAfter);
    v.afterAcquisition = after != 0;
    v.afterAcquisitionIndex = after == kMiscInitAfter ? 1 : 0;
    if (b.mainFreq >= 0 && b.mainFreq <= 2) {
        v.mainFreqIndex = b.mainFreq;
    } else {
        v.mainFreqIndex = 0;
        // Tells the caller that the value shown differs from the stored one, which was out of
        // range.
        v.repaired = true;
    }
    v.baselineIndex = b.blFilter ? 1 : 0;
    return v;
}

void ReadOtherOptions(const OtherPageValues& v, OtherOptions& b) {
    b.enableAero = v.enableAero;
    b.maxWindow = v.maxWindow;
    auto setBit = [&b](uint32_t bit, bool on) { b.miscFlag = on ? (b.miscFlag | bit) : (b.miscFlag & ~bit); };
    setBit(kMiscKeepPace, v.keepPace);
    // Both bits are cleared first, so at most one of them is set afterwards. Bits that the page
    // does not show are kept.
    b.miscFlag &= ~(kMiscHookUpAfter | kMiscInitAfter);
    if (v.afterAcquisition) b.miscFlag |= v.afterAcquisitionIndex == 1 ? kMiscInitAfter : kMiscHookUpAfter;
    setBit(kMiscTrayIcon, v.trayIcon);
    b.blFilter = v.baselineIndex == 1;
    b.mainFreq = (v.mainFreqIndex == 1 || v.mainFreqIndex == 2) ? v.mainFreqIndex : 0;
}

// Compares only the members listed here, so a new member must be added or a change to it goes
// unnoticed.
bool SameOtherOptions(const OtherOptions& a, const OtherOptions& b) {
    auto tie = [](const OtherOptions& o) {
        return std::tie(o.clearDigWhenReAly, o.showTempLine, o.stAlyDef, o.afRemoveSDef, o.autoMdfAfBC, o.enableAero,
                        o.maxWindow, o.adjustMinMaxHR, o.noMdfSVE, o.useAlyAsFDCh, o.removeSAX, o.slInTemp,
                        o.syncSTEvt, o.mainFreq, o.directIC, o.blFilter, o.miscFlag, o.emgFilter);
    };
    return tie(a) == tie(b);
}

// The two bits have opposite senses: one set bit turns the baseline filter off, the other turns
// the EMG filter on. With both clear, baseline is on and EMG is off.
void ApplyRealtimeFilterBoxes(bool baselineOn, bool emgOn, uint32_t& miscFlag) {
    miscFlag = baselineOn ? (miscFlag & ~kMiscBaselineOff) : (miscFlag | kMiscBaselineOff);
    miscFlag = emgOn ? (miscFlag | kMiscEmgOn) : (miscFlag & ~kMiscEmgOn);
}

}  // namespace shell
