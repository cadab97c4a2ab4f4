/*
 * Holds the report's print settings and font, and converts a font record to and from a fixed byte
 * layout. The settings and the font are single objects handed out by reference, so a change
 * through one caller is seen by the others. BuildReportLogFont reads the font size from the
 * settings, so the size has to be set before it runs.
 */
#include "core/reportfont.h"

#include <cmath>

#include <algorithm>
#include <iterator>

#include "os/bytes.h"
#include "os/text.h"

ReportPrintSettings& GetReportPrintSettings() {
    static ReportPrintSettings settings;
    return settings;
}

namespace {

float Clamp(float value, float bound) {
    if (value >= bound) return bound;
    if (value <= 0.0f) return 0.0f;
    return value;
}

}  // namespace

void SetReportMargins(float first, float second, float third, float fourth) {
    GetReportPrintSettings().margins = {Clamp(first, 10.0f), Clamp(second, 13.0f),
                                        Clamp(third, 10.0f), Clamp(fourth, 13.0f)};
}

LogFontRecord& GetReportLogFont() {
    static LogFontRecord font;
    return font;
}

void BuildReportLogFont(std::u16string_view face, int dpi) {
    LogFontRecord& font = GetReportLogFont();
    // Starts from a default record, so no field of an earlier build survives.
    font = LogFontRecord{};
    // A point is 1/72 inch: size 12 at 96 dpi gives 16 pixels, stored as -16. In a Windows font
    // record a negative height means character height, not cell height.
    const double pixels = GetReportPrintSettings().fontSize * dpi / 72.0;
    font.height = -static_cast<int32_t>(std::lround(pixels));
    font.weight = kFontWeightBold;
    font.charSet = kDefaultCharSet;
    font.faceName.assign(os::TruncateUnits(face, LogFontRecord::kFaceUnits - 1));
}

// Five 4-byte integers and eight single bytes put the face name at offset 28, two bytes a unit.
static_assert(28 + 2 * LogFontRecord::kFaceUnits == kLogFontRecordSize);

std::array<uint8_t, kLogFontRecordSize> EncodeLogFont(const LogFontRecord& f) {
    // The zero fill also ends the face name, which is cut one unit short of its field.
    std::array<uint8_t, kLogFontRecordSize> b{};
    const int32_t ints[] = {f.height, f.width, f.escapement, f.orientation, f.weight};
    for (int i = 0; i < 5; ++i) os::StoreU32(b.data() + 4 * i, static_cast<uint32_t>(ints[i]));
    const uint8_t bytes[] = {f.italic,       f.underline,     f.strikeOut, f.charSet,
                             f.outPrecision, f.clipPrecision, f.quality,   f.pitchAndFamily};
    std::copy(std::begin(bytes), std::end(bytes), b.begin() + 20);
    const std::u16string_view face = os::TruncateUnits(f.faceName, LogFontRecord::kFaceUnits - 1);
    for (size_t i = 0; i < face.size(); ++i) os::StoreU16(b.data() + 28 + 2 * i, face[i]);
    return b;
}

LogFontRecord DecodeLogFont(std::span<const uint8_t, kLogFontRecordSize> b) {
    LogFontRecord f;
    // The order of these pointers, and of the byte pointers below, must match EncodeLogFont, or
    // fields change places.
    int32_t* ints[] = {&f.height, &f.width, &f.escapement, &f.orientation, &f.weight};
    for (int i = 0; i < 5; ++i) *ints[i] = static_cast<int32_t>(os::LoadU32(b.data() + 4 * i));
    uint8_t* bytes[] = {&f.italic,       &f.underline,     &f.strikeOut, &f.charSet,
                        &f.outPrecision, &f.clipPrecision, &f.quality,   &f.pitchAndFamily};
    for (int i = 0; i < 8; ++i) *bytes[i] = b[20 + i];
    // Reads at most kFaceUnits - 1 units, so a name with no ending zero still stops inside the
    // record.
    for (size_t i = 0; i + 1 < LogFontRecord::kFaceUnits; ++i) {
        const char16_t c = static_cast<char16_t>(os::LoadU16(b.data() + 28 + 2 * i));
        if (!c) break;
        f.faceName.push_back(c);
    }
    return f;
}
