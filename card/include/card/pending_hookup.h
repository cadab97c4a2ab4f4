// A hookup in progress, written to the card before the card's state changes, so that a hookup
// cut short (a kill, a pulled card) is finished or dropped the next time the card is read: the
// card then reads either as before (the old patient, the old state) or as after (the new
// patient, state 0), never the new state with the old patient.
//
// Cards with files keep it in the card file "HMPATR01.NEW" beside the patient file; area cards
// keep it in the data blob in place of the patient file until the preparation is done. Layout
// (docs/formats/pending-hookup.md), little-endian:
//   0  u32 magic "HKUP"            4  u32 version 1
//   8  i32 the card's mark before  12 i64 its time before
//   20 i32 recording kind          24 i32 pacemaker mode     28 i32 speed code
//   32 u32 n, then n bytes: the patient file before (area cards; empty for cards with files)
//      u32 m, then m bytes: the new patient file
//      u32 CRC-32 of everything before it
// The mark and time tell whether the preparation took place: the log slot and the log
// record's start time of a card with files, the preparation count and time of an area card's
// information record. Both change with every preparation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace card {

class CardSession;

inline constexpr char kPendingHookupFile[] = "HMPATR01.NEW";

namespace pending {
inline constexpr uint32_t kMagic = 0x50554B48;  // "HKUP"
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kFixedSize = 32;        // up to the first length
inline constexpr size_t kPatientLimit = 1u << 20;
}  // namespace pending

struct PendingHookup {
    int32_t markBefore = -1;
    int64_t timeBefore = 0;
    int32_t kind = 0, pacemakerMode = 0, speedCode = 0;
    std::string patientBefore;
    std::string patient;
};

std::vector<uint8_t> PendingHookupToBytes(const PendingHookup& p);
// Nothing for anything that is not a whole, intact record of this layout.
std::optional<PendingHookup> PendingHookupFromBytes(const std::string& bytes);

// Prepares the card and writes its patient file (and, for cards with files, its settings
// file) in the order above; false on the first failure, with a hookup that did not reach the
// card's state dropped again.
bool WritePreparedCard(CardSession& session);

// Finishes or drops a hookup that was cut short; nothing when none is pending. True when the
// card holds no pending hookup afterwards.
bool FinishInterruptedHookup(CardSession& session);

// The patient file an area card's blob holds: a pending hookup's new or old one, as the card's
// state says, when the blob still holds the pending hookup.
std::string PatientBytesOfBlob(CardSession& session, std::string bytes);

}  // namespace card
