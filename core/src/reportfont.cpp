#include "core/reportfont.h"

#include <cmath>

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
    font = LogFontRecord{};
    const double pixels = GetReportPrintSettings().fontSize * dpi / 72.0;
    font.height = -static_cast<int32_t>(std::lround(pixels));
    font.weight = kFontWeightBold;
    font.charSet = kDefaultCharSet;
    font.faceName.assign(os::TruncateUnits(face, LogFontRecord::kFaceUnits - 1));
}
