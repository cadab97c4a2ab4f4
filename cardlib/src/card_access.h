// How the library's entry points reach a card's files: a volume it cannot use is named to the
// log callback, and a write that failed is reported with the sector it was meant for.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "card_files.h"

namespace plexmod {

// The files of a drive; null when there are none. A card whose volume was read and refused
// (not FAT16, or not fitting its device) is reported as an unsupported file system.
std::unique_ptr<CardFiles> OpenCardFiles(uint32_t drive);

// Reports a write to byte `offset` of a card file that did not complete (event 17 with the
// volume sector it was meant for), or event 64 when the write was refused on a damaged volume;
// returns false, so a caller can end with it.
bool WriteFailed(CardFiles& files, std::string_view name, uint64_t offset);

// Makes whole a volume that an interrupted write left with clusters no file holds or with FAT
// copies that differ; false with event 17 when a write of the mend failed, and false with
// event 64 (the damage found) on a volume with damage of any other kind, which is left as it
// is and never written.
bool MendCardVolume(CardFiles& files);
// Event 64 for `damage`.
void ReportVolumeDamage(const VolumeDamage& damage);

}  // namespace plexmod
