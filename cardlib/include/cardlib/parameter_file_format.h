// "HRSPF.DFT": the recorder's own parameter file. Only the fields below are read; the file is
// the recorder's and never written here. The sample file's name follows the recorder type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexmod::param {

inline constexpr const char* kFileName = "HRSPF.DFT";
inline constexpr size_t kFirstByte = 0;       // u8
inline constexpr size_t kRecorderType = 2;    // u16; 0 = the type is at kRecorderTypeNew
inline constexpr size_t kRecorderTypeNew = 8; // u32, low 16 bits used
inline constexpr size_t kOptionFlags = 12;    // u32
inline constexpr size_t kField48 = 48;        // u32
inline constexpr uint8_t kMissingByte = 240;

inline constexpr const char16_t* kSampleName1 = u"HMHLTR01.SMP";  // types 0, 1, 2, 32
inline constexpr const char16_t* kSampleName2 = u"HMHLTR02.SMP";  // type 33
inline constexpr const char16_t* kSampleName3 = u"HMHLTR03.SMP";  // type 3

// The sample-file name of a recorder type, null when the type has none.
inline const char16_t* SampleFileName(uint16_t type) {
    switch (type) {
        case 0: case 1: case 2: case 32: return kSampleName1;
        case 33: return kSampleName2;
        case 3: return kSampleName3;
        default: return nullptr;
    }
}

}  // namespace plexmod::param
