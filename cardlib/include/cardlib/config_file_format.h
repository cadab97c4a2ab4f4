// "HMHLTR01.CFG": the recording settings the program writes for the recorder, as narrow text
// "LENGTH:%d\r\nPMDTN:%d\r\nLEAD:%c\r\nSPEED:%d" (no line end after the last line).
#pragma once

#include <cstddef>

namespace plexmod::config {

inline constexpr const char* kFileName = "HMHLTR01.CFG";
inline constexpr const char* kFormat = "LENGTH:%d\r\nPMDTN:%d\r\nLEAD:%c\r\nSPEED:%d";
inline constexpr const char* kKeyLength = "LENGTH";
inline constexpr const char* kKeyPacemaker = "PMDTN";
inline constexpr const char* kKeyLead = "LEAD";
inline constexpr const char* kKeySpeed = "SPEED";

// Recording kinds 0..6: LENGTH and LEAD values written for each.
inline constexpr int kLengthOfKind[7] = {0, 1, 0, 1, 2, 0, 1};
inline constexpr char kLeadOfKind[7] = {'2', '2', '3', '3', '3', 'C', 'C'};

// Defaults of a read when the file leaves a value open.
inline constexpr int kDefaultKind = 2;
inline constexpr int kDefaultLeadCount = 3;
inline constexpr int kDefaultHours = 24;

// The settings file is a few dozen bytes; anything larger is read only up to this.
inline constexpr size_t kReadLimit = 64 * 1024;

}  // namespace plexmod::config
