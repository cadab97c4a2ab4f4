// Card drives for the tests: cardgen images mapped to letters through a drive map of their own,
// optionally behind a loop device (root only) so the unbuffered block-device paths run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "card/card_session.h"
#include "cardgen/cardgen.h"

namespace cardtest {

enum class Backing { File, Loop, ReadOnlyLoop };

class CardDrives {
public:
    CardDrives();
    ~CardDrives();
    CardDrives(const CardDrives&) = delete;
    CardDrives& operator=(const CardDrives&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // Makes a blank card of `kind`, mapped to `letter`; its image path. Empty on failure (a
    // loop device that cannot be set up included).
    std::filesystem::path AddFileCard(char letter, const cardgen::FileCardSpec& spec = {}, Backing b = Backing::File);
    std::filesystem::path AddAreaCard(char letter, cardgen::CardKind kind, const cardgen::AreaCardSpec& spec = {},
                                      Backing b = Backing::File);
    // The device or image the letter is mapped to.
    std::string MappedPath(char letter) const;

private:
    std::string Attach(const std::filesystem::path& image, Backing b);
    void Map(char letter, cardgen::CardKind kind, const std::string& path);
    std::filesystem::path dir_;
    std::vector<std::string> lines_, loops_;
    std::vector<std::pair<char, std::string>> mapped_;
};

// A drive table injected into the card scan while the object lives.
class InjectedDrives final : public card::IDriveTableSource {
public:
    explicit InjectedDrives(std::vector<os::DriveEntry> drives);
    ~InjectedDrives() override;
    std::vector<os::DriveEntry> Drives() const override { return drives_; }

private:
    std::vector<os::DriveEntry> drives_;
};

os::DriveEntry Drive(char16_t letter, bool removable = true, bool readOnly = false, bool mapped = false);

// Damages an area image card's file system: "MSG.TXT" (the card description's message text) is given the
// last cluster of "ZIZE.BIN" as its own, a cluster held twice in every FAT copy alike, damage
// no stopped write leaves. False when the card has no such files.
bool CrossLinkMessageIntoArea(const std::filesystem::path& image);

// Loop devices need root and losetup; the reason they cannot be used, or empty.
std::string LoopUnavailableReason();

}  // namespace cardtest
