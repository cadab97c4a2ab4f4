// Internal entry points of the volume functions, shared with the control file's preparation.
#pragma once

#include <optional>
#include <string_view>

#include "cardlib/plexmod_types.h"
#include "card_files.h"

namespace plexmod {

std::optional<FatGeometry> VolumeGeometry(const CardVolume* volume);
bool OpenCardVolume(char16_t letter, CardVolume& volume);
uint32_t CloseCardVolume(CardVolume& volume);
bool FindRootEntry(const CardVolume* volume, std::string_view name, uint8_t* entry32, std::optional<size_t>* index);
// Fills `out` with 0xFF first; false when the file or the volume cannot be read.
bool FatFingerprintOf(char16_t letter, std::string_view name, FatFingerprint& out);

}  // namespace plexmod
