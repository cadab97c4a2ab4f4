// A small FAT16 card image for the tests, made with mkfs.fat and filled with mtools, and
// mapped to a drive letter through the drive-map file. Tests skip when the tools are missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cardtest {

bool FatToolsAvailable();

class CardImage {
public:
    // An empty FAT volume of `kilobytes` (mkfs.fat -F `fatBits`, `sectorBytes` per sector,
    // `clusterSectors` per cluster), mapped to `letter`. Sparse: only what is written takes room.
    explicit CardImage(char letter = 'E', int kilobytes = 8192, int fatBits = 16, int sectorBytes = 512,
                       int clusterSectors = 1);
    ~CardImage();
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    bool ok() const { return ok_; }
    uint32_t drive() const { return static_cast<uint32_t>(letter_); }
    const std::filesystem::path& image() const { return image_; }
    const std::filesystem::path& dir() const { return dir_; }

    bool Put(const std::string& name, const std::vector<uint8_t>& bytes);
    bool Put(const std::string& name, const std::string& text);
    std::optional<std::vector<uint8_t>> Get(const std::string& name);
    bool Exists(const std::string& name);
    bool MakeFolder(const std::string& name);
    // Every file of the card, folders' files under "FOLDER/NAME", read by mtools.
    std::map<std::string, std::vector<uint8_t>> Files();
    // Every FAT copy holds the same bytes.
    bool FatCopiesEqual() const;
    // fsck.fat -n reports no problem.
    bool Consistent(std::string* report = nullptr);
    std::vector<uint8_t> RawBytes() const;
    // Rewrites the whole image (its size too), as a damaged or restored card.
    void SetRawBytes(const std::vector<uint8_t>& bytes) const;
    // The image is exactly these bytes (its size too).
    bool Holds(const std::vector<uint8_t>& bytes) const;
    // Puts `length` bytes of `bytes` back at `offset` of the image.
    void RestoreRange(const std::vector<uint8_t>& bytes, uint64_t offset, size_t length) const;
    // fsck.fat -n output with the image's own path taken out, to compare two runs.
    std::string CheckReport();
    // Where byte `offset` of a FAT16 card file lies in the image, found through the FAT.
    std::optional<uint64_t> OffsetOf(const std::string& name, uint64_t offset = 0) const;
    // XORs one byte of a card file in place, leaving its directory entry (times) as it is.
    bool FlipBits(const std::string& name, uint64_t offset, uint8_t mask);

    // The files of a card with files of recorder type `type`: parameter file, sample file
    // of `sampleBytes`, settings file; with `logAndControl` also an empty log and control file.
    bool MakeCardFiles(uint16_t type = 2, size_t sampleBytes = 64 * 1024, bool logAndControl = true);

    // Maps further letters (e.g. a folder); the map file is rewritten.
    void AddMapLine(const std::string& line);

private:
    void WriteMap();
    bool ok_ = false;
    char letter_;
    std::filesystem::path dir_, image_, map_;
    std::vector<std::string> extra_;
};

// fsck.fat -n reports nothing but clusters that no entry holds and FAT copies that differ:
// what a stop between two writes of the library's own FAT16 code may leave.
bool OnlyLostClustersOrDifferingFats(const std::string& report);

// A 512-byte parameter file with the recorder type at offset 2.
std::vector<uint8_t> ParameterFile(uint16_t type, uint32_t flags = 0);

}  // namespace cardtest
