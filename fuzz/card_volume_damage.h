// Damage in the FAT16 volume of a card image (the volume at the image's start) that no
// stopped write leaves, as a file-system check would find it, and what the card-session
// targets check of a card with such a volume: that nothing wrote it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzcard {

// The last cluster in use freed in every FAT copy: the chain of the file that lies last is
// broken. False when the volume has no cluster in use or cannot be read and written.
bool BreakLastChain(const std::string& image);
// The chain of the root file `name` broken: its last cluster freed in every FAT copy.
bool BreakChain(const std::string& image, std::string_view name);
// FAT copy 1 ends the longest chain of the root directory in a free cluster instead of its
// own last one: each copy is whole, but they give that file two different chains of the same
// length. False when no chain has two clusters or no cluster is free.
bool SplitCopies(const std::string& image);

// The volume's bytes where the image holds data (a sparse image is read only where it was
// written), by offset, from the image's start to the volume's end.
using VolumeBytes = std::vector<std::pair<uint64_t, std::string>>;
// The bytes of the image's volume when the volume check (the judgement a preparation's mend
// makes, without a write) finds damage that keeps it from being written; none when the
// volume is whole, a trace a mend takes out, or no FAT16 volume at all.
std::optional<VolumeBytes> DamagedVolumeBytes(const std::string& image);
VolumeBytes BytesOfVolume(const std::string& image);

}  // namespace fuzzcard
