// The files in the root folder of a card drive, mounted or not, by drive letter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/fat16_volume.h"

namespace card {

inline constexpr size_t kCardFileReadLimit = 16u << 20;

bool CardFileExists(char16_t letter, std::string_view name);
// The whole file, at most `maxBytes`.
bool ReadCardFile(char16_t letter, std::string_view name, std::string& out, size_t maxBytes = kCardFileReadLimit);
// Creates the file or gives it exactly these bytes.
bool ReplaceCardFile(char16_t letter, std::string_view name, std::span<const uint8_t> data);
// True when the file is gone (or was never there).
bool RemoveCardFile(char16_t letter, std::string_view name);
// The damage that keeps the card's volume from being written (os::CardFiles::Damage).
std::optional<os::VolumeDamage> CardVolumeDamage(char16_t letter);
// Makes writes through a mount reach the card before it is read raw.
void SyncCardForRawAccess(char16_t letter);
// Before a write into the area of an image card, which lies in a file of the card's file
// system (through the whole card when it is not mounted): true, with the damage noted as the
// library notes its own (event 64), when that file system is damaged and so not to be written.
bool ImageCardVolumeDamaged(char16_t letter);

// Where "ZIZE.BIN" of an unmounted area image card lies on its whole card: the whole disk's
// path when the file is one cluster run from raw sector `firstRawSector` at least `minBytes`
// long, so the area can be served at its raw places.
std::optional<std::string> WholeCardHoldingImageFile(char16_t letter, uint32_t firstRawSector, uint64_t minBytes);

}  // namespace card
