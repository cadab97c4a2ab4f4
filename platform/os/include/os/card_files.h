// The files in the root folder of a card drive. A mounted card is used through its mount
// directory; a card that is not mounted (a bare device or an image file in the drive map) is
// used through the library's own FAT16 code on its raw volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/drive_table.h"
#include "os/fat16_volume.h"

namespace os {

class CardFiles {
public:
    // Null when the letter names no drive, or when a card that is not mounted holds no usable
    // FAT16 volume; then *unusable says whether the volume was read and refused.
    static std::unique_ptr<CardFiles> ForDrive(char16_t letter, bool* unusable = nullptr);
    virtual ~CardFiles() = default;

    const os::DriveEntry& Drive() const { return drive_; }

    // True only for an existing regular file (not a folder).
    virtual bool IsFile(std::string_view name) = 0;
    virtual std::optional<uint64_t> Size(std::string_view name) = 0;
    // The file's bytes, at most `maxBytes` of them.
    virtual bool Read(std::string_view name, size_t maxBytes, std::vector<uint8_t>& out) = 0;
    // Exactly `length` bytes at `offset`.
    virtual bool ReadAt(std::string_view name, uint64_t offset, void* buffer, size_t length) = 0;
    // The file must exist; it grows when the write passes its end.
    virtual bool WriteAt(std::string_view name, uint64_t offset, const void* data, size_t length) = 0;
    // Creates the file or gives it exactly this content. An existing file keeps its place on
    // the card (its clusters), so the allocation table does not change for a file of the
    // same size.
    virtual bool Replace(std::string_view name, std::span<const uint8_t> data) = 0;
    virtual bool Remove(std::string_view name) = 0;
    // Last-write time as local calendar seconds (comparable between files of one card).
    virtual std::optional<int64_t> LastWrite(std::string_view name) = 0;
    // Reads the 512 bytes at `offset` (a multiple of 512) past any cache and compares them
    // with `data`; when they differ sets `changed` and writes `data` again.
    virtual bool VerifiedWrite(std::string_view name, uint64_t offset, const uint8_t* data512, bool& changed) = 0;
    // Makes the files' pending writes reach the volume before it is read raw.
    virtual void SyncForRawAccess() {}
    // The 512-byte volume sector that holds byte `offset` of the file, or the first sector of
    // the root directory when the file or that byte has no place yet; none when the volume
    // cannot be read raw.
    virtual std::optional<uint32_t> SectorOf(std::string_view name, uint64_t offset) = 0;
    // Asked before each write the library itself makes to the volume (not through a mount);
    // false fails that write.
    virtual void SetBeforeWrite(std::function<bool(uint64_t, size_t)>) {}
    // Makes whole a volume that a stopped write of the library's own FAT16 code left behind
    // (Fat16Volume::MendAllocation); a mounted card is kept whole by the system. On kFailed,
    // *failedSector is the 512-byte volume sector whose write failed.
    // Every write through these files (the library's and the program's alike) is refused on a
    // volume the mend leaves alone (kLeft): allocating from its FAT would hand a user's file
    // clusters to a card file. The mend runs once, before the first write.
    virtual VolumeMend MendVolume(uint32_t* failedSector) {
        (void)failedSector;
        return VolumeMend::kWhole;
    }
    // The damage that keeps the volume from being written, judged without a write (or what
    // the mend found); none for a volume that is whole or a trace a mend takes out, and for a
    // mounted card, which the system keeps.
    virtual std::optional<VolumeDamage> Damage() { return std::nullopt; }

protected:
    explicit CardFiles(os::DriveEntry drive) : drive_(std::move(drive)) {}
    os::DriveEntry drive_;
};

int64_t CalendarSeconds(const std::tm& t);

}  // namespace os
