// Blank recorder cards as image files, one of each kind the workstation reads, each with the
// drive-map line that serves it as a drive letter:
//   - a card with files: a FAT16 volume holding the recorder's parameter file, the sample
//     file, the settings file, an empty log file and a fresh control file;
//   - a raw area card: a whole card (sparse) with a small FAT16 volume at its start and the
//     card information area in raw sectors behind it;
//   - an area image card: a whole card (sparse) whose FAT16 volume holds the area as the file
//     "ZIZE.BIN", one cluster run from raw sector 0x1CE000, as the recorder lays it out.
// Area records (probes, parameter and information records) are written in all eight copies
// with their CRC-16.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardgen {

enum class CardKind { Files, RawArea, AreaImage };

// Area layout of the whole card, in 512-byte raw sectors.
inline constexpr uint32_t kImageFileFirstSector = 0x1CE000;       // "ZIZE.BIN" starts here
inline constexpr uint64_t kImageFileBytes = 0x3F000000;           // the area the file holds
inline constexpr uint64_t kWholeCardBytes = 0x78C00000;           // end of the sample window
inline constexpr uint32_t kRawCardVolumeSectors = 32768;          // 16 MiB volume of a raw card

// The largest sample file `cardgen files --sample-bytes` makes.
inline constexpr uint32_t kMaxSampleBytes = 0x7FFFFFFF;

struct FileCardSpec {
    uint16_t recorderType = 2;  // 3-channel recorder; 33 = 12-lead recorder, 3 = long recording
    bool twelveLead = false;    // the control file's family tag
    uint32_t optionFlags = 0;   // the parameter file's option flags
    uint32_t sampleBytes = 64 * 1024;
    std::string messageText;    // "MSG.TXT"; not written when empty
    // Files written in place of the blank card's file of that name, or besides its files; an
    // empty content leaves the file out.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

struct AreaCardSpec {
    uint32_t optionFlags = 0;      // the parameter record's option flags
    uint8_t recorderType = '0';    // the information record's recorder-type / format byte
    uint16_t sampleRate = 200;
    uint8_t leadValue = 3;
    uint32_t recorderSerial = 0x12345678;
    uint32_t sdCardSerial = 0x9ABCDEF0;
    std::string messageText;       // "MSG.TXT" on the card's volume; not written when empty
};

// The drive-map line that serves an image of `kind` as `letter` ("E: image /x/card.img").
std::string DriveMapLine(char letter, CardKind kind, const std::filesystem::path& image);

// Each makes (or replaces) the image file; false when it cannot be written.
bool MakeFileCard(const std::filesystem::path& image, const FileCardSpec& spec = {});
bool MakeRawAreaCard(const std::filesystem::path& image, const AreaCardSpec& spec = {});
bool MakeAreaImageCard(const std::filesystem::path& image, const AreaCardSpec& spec = {});

// A 512-byte area record: `head` as its first 32 bits, then the CRC-16 at 510 is set.
using Sector = std::array<uint8_t, 512>;
void SealAreaRecord(Sector& record);
// Writes a record's eight copies (two runs of four, at raw sectors `first` and `second`) into a
// whole-card image.
bool WriteAreaCopies(const std::filesystem::path& wholeCard, uint32_t first, uint32_t second, const Sector& record);
// The card-information record a blank area card carries.
Sector BlankCardInfo(const AreaCardSpec& spec);

}  // namespace cardgen
