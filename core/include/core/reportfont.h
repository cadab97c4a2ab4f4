// The report margins and font kept with the print settings, and the report font record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The part of the print settings the report layout reads.
struct ReportPrintSettings {
    // In the order of the "RptMargin" text; the first and third within 0..10, the second
    // and fourth within 0..13 once set through SetReportMargins.
    std::array<float, 4> margins{0.3f, 0.3f, 0.3f, 0.5f};
    float fontSize = 9.5f;  // points
};

// The process-wide print settings of the report (one instance, like the program's settings).
ReportPrintSettings& GetReportPrintSettings();

// Clamps and stores the four margins: a value at or above its bound (10, 13, 10, 13)
// becomes the bound, a value at or below 0 becomes 0.
void SetReportMargins(float first, float second, float third, float fourth);

// A font description with the fields and meaning of a Windows LOGFONT (92 bytes when
// stored: five 32-bit integers, eight bytes, 32 UTF-16 units of face name).
struct LogFontRecord {
    static constexpr size_t kFaceUnits = 32;  // with the terminating null
    int32_t height = 0;                       // negative: character height in device pixels
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;  // 400 normal, 700 bold
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::u16string faceName;  // at most kFaceUnits - 1 units

    bool operator==(const LogFontRecord&) const = default;
};

// The stored form of a font record: 92 bytes, little-endian, as a LOGFONT is laid out.
inline constexpr size_t kLogFontRecordSize = 92;
std::array<uint8_t, kLogFontRecordSize> EncodeLogFont(const LogFontRecord& font);
// The face ends at the first null unit or after 31 units (the 32nd is the terminator's).
LogFontRecord DecodeLogFont(std::span<const uint8_t, kLogFontRecordSize> bytes);

constexpr int32_t kFontWeightBold = 700;
constexpr uint8_t kDefaultCharSet = 1;
constexpr int kScreenDpi = 96;

// The process-wide report font.
LogFontRecord& GetReportLogFont();

// Fills the report font: cleared, then the face (cut to 31 units), the report font size in
// points at `dpi` as a negative character height, bold, the default character set. The window
// layer (ui::BuildReportLogFont) passes the face of string 780 checked against the installed
// faces and the screen's resolution.
void BuildReportLogFont(std::u16string_view face, int dpi = kScreenDpi);
