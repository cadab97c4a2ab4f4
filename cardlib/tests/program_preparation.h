// A card preparation as the program makes it, for the tests that stop one part-way and for
// the driver that is killed during one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cardtest {

// Patient-file bytes of `size` (their content depends on the size).
std::vector<uint8_t> PatientBytes(size_t size);

// The library's preparation (no recreation, patient id "ID"), then a patient file of
// `patientBytes` and the settings file of recording kind `kind`: what the program writes to a
// card with files when it hooks up a recorder. Every write goes through the card write hook.
bool PrepareAsTheProgramDoes(uint32_t drive, size_t patientBytes, int32_t kind);

// Marks log slot `slot` as holding a recording of 100 sectors that was not read back.
bool PutEarlierRecording(uint32_t drive, size_t slot);

// A card's files by name (CardImage::Files).
using CardFileSet = std::map<std::string, std::vector<uint8_t>>;

// The names of the files that differ between two cards, or are on one only (empty when the
// cards hold the same files). The header in the control file and in the backup's copies is
// compared without its fingerprint of the FAT (and the check bytes over it): that is the FAT
// as the preparation found it, and a stopped preparation may have placed a file that the
// next one would otherwise have placed after taking it.
std::string Differing(CardFileSet a, CardFileSet b);

}  // namespace cardtest
