// Beat codes (one byte per beat) and the code tables shared by the beat table and its
// analysis. Every table has 256 entries so that any stored byte indexes it safely.
#pragma once

#include <array>
#include <cstdint>

namespace beatcode {
constexpr uint8_t kN = 5;
constexpr uint8_t kAfSmall = 19;  // "Af"
constexpr uint8_t kAF = 20;
constexpr uint8_t kS = 32;
constexpr uint8_t kAb = 33;
constexpr uint8_t kV = 41;
constexpr uint8_t kVa = 48;
constexpr uint8_t kU = 56;
constexpr uint8_t kP = 68;
constexpr uint8_t kAP = 69;
constexpr uint8_t kVP = 70;
constexpr uint8_t kDP = 71;
constexpr uint8_t kPMark = 148;  // "p"
constexpr uint8_t kT = 161;      // "t"
constexpr uint8_t kJ = 169;
constexpr uint8_t kJe = 172;
constexpr uint8_t kQ = 177;  // "?"
constexpr uint8_t kX = 179;
constexpr uint8_t kSe = 184;
constexpr uint8_t kVe = 186;
constexpr uint8_t kB = 187;
constexpr uint8_t kF = 192;
constexpr uint8_t kSa = 193;
constexpr uint8_t kEnd = 207;  // terminates walks over listed beats

// Main classes.
constexpr uint8_t kClassNormal = 5;
constexpr uint8_t kClassVentricular = 41;
constexpr uint8_t kClassPaced = 68;
constexpr uint8_t kClass81 = 81;
constexpr uint8_t kClass89 = 89;
constexpr uint8_t kClassOther = 111;
constexpr uint8_t kClassSvSub = 126;

// BeatCodeFlags bits.
constexpr uint8_t kFlagStepOver = 1;  // with kFlagNoRr: does not interrupt the RR sequence
constexpr uint8_t kFlagNoRr = 2;      // no RR interval and no heart rate
constexpr uint8_t kFlagPaced = 4;
constexpr uint8_t kFlagNoTemplate = 8;  // not a beat for templates
}  // namespace beatcode

using BeatCodeTable = std::array<uint8_t, 256>;

extern const BeatCodeTable BeatCodeMergeTable;  // paced variants 69-71 -> 68
extern const BeatCodeTable BeatClassTable;      // main class of a code
extern const BeatCodeTable BeatCodeFlags;       // beatcode::kFlag* bits
extern const BeatCodeTable BeatSubclassTable;   // sub-class a template shows, 127 none
extern const BeatCodeTable SubclassClassTable;  // class or sub-class -> main class

inline bool IsSupraventricularCode(uint8_t code) { return code == beatcode::kS || code == beatcode::kAb; }
