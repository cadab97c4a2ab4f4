// Drive E: for the card library's fuzz targets: either a folder whose files come from the input
// (the card-file readers), a 4 MiB in-memory volume image whose first bytes are the input
// (the library's own FAT16 code), or a whole card image the target made in the scratch
// folder (the card session). The drive map is set up on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzzcard {

inline constexpr uint32_t kDrive = 'E';
inline constexpr uint64_t kImageBytes = 4u << 20;

// The input as consecutive parts, each a 16-bit little-endian length and that many bytes; a
// part cut short takes what is there, missing parts are empty.
std::vector<std::span<const uint8_t>> Parts(const uint8_t* data, size_t size, size_t count);

// Maps E: to a folder holding exactly these files (a file whose part is empty is left out);
// returns the folder, or nothing when it could not be made so.
std::string FolderCard(const std::vector<std::string>& names, const std::vector<std::span<const uint8_t>>& parts);

// Maps E: to the volume image: zeros, with `data` from offset 0; false when it could not be
// made so.
bool ImageCard(const uint8_t* data, size_t size);
// The image's size now; the library must never grow it.
uint64_t ImageSize();

// A file of that name in the scratch folder, for a card image the target makes; empty when
// there is no scratch folder.
std::string ScratchPath(const char* name);
// Maps E: by a drive-map line ("E: image <path>", "E: disk <path>"); false when the drive
// map could not be written.
bool MapCard(const std::string& line);

}  // namespace fuzzcard
