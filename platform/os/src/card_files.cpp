/*
 * Reads, writes and locates a card's files by name over one of two routes: ordinary POSIX calls
 * when the drive has a mount directory, the library's FAT16 code on the raw device when it has
 * none. CardFiles::ForDrive looks the letter up and picks the route. No file stays open between
 * calls, so a name is resolved again for each operation. On the raw route a write first passes
 * through Writable, which runs the allocation mend once and remembers its outcome; MendVolume and
 * Damage report from that same state.
 */
#include "os/card_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "os/fat16_layout.h"
#include "os/fat16_volume.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/raw_device.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "os/write_all.h"

namespace fs = std::filesystem;

namespace os {

// Counts the seconds from 1970-01-01 00:00 to the given fields, with no time zone or daylight rule
// applied. The year is taken to start in March, which puts the leap day last, and years are
// grouped in eras of 400 (146097 days). For 2000-03-01: era 5, yoe 0, doy 0, so 5 * 146097 -
// 719468 = 11017 days, times 86400.
int64_t CalendarSeconds(const std::tm& t) {
    int y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
    // January and February belong to the previous March-based year: 1970-01-01 is worked out as
    // year 1969, day 306, and comes to 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (era * 146097 + doe - 719468) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

namespace {

using Fd = os::UniqueFd;

// Gives the 512-byte sector, counted from the start of the volume's device, that holds byte
// `offset` of the file. Nothing comes back when the FAT or the root directory cannot be loaded.
std::optional<uint32_t> SectorIn(Fat16Volume& vol, std::string_view name, uint64_t offset) {
    uint8_t shortName[11];
    if (!vol.LoadFat() || !vol.LoadRoot()) return std::nullopt;
    std::optional<uint64_t> at;
    if (MakeShortName(name, shortName))
        if (auto i = vol.Find(shortName)) at = vol.DeviceOffsetOf(*i, offset);
    // A name with no short form, a file that is not found and an offset with no place on the
    // device all give the first sector of the root directory instead of a failure.
    return static_cast<uint32_t>(at.value_or(vol.Geometry().RootOffset()) / 512);
}

// Reads exactly `n` bytes or fails. If 300 bytes are left of 512 asked, the first pass takes 300,
// the next pread returns 0 for end of file, and the result is false with the buffer partly filled.
bool FullPread(int fd, void* p, size_t n, uint64_t off) {
    auto* b = static_cast<uint8_t*>(p);
    while (n) {
        ssize_t r = pread(fd, b, n, static_cast<off_t>(off));
        // A signal may interrupt the call before a byte is read; that is no error, so the same
        // range is asked for again.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        b += r, n -= static_cast<size_t>(r), off += static_cast<uint64_t>(r);
    }
    return true;
}

// A card mounted by the system (or a folder pinned in the drive map).
class MountedFiles final : public CardFiles {
public:
    explicit MountedFiles(os::DriveEntry d) : CardFiles(std::move(d)) {}

    bool IsFile(std::string_view name) override {
        struct stat st {};
        return stat(Path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    std::optional<uint64_t> Size(std::string_view name) override {
        struct stat st {};
        if (stat(Path(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return static_cast<uint64_t>(st.st_size);
    }
    bool Read(std::string_view name, size_t maxBytes, std::vector<uint8_t>& out) override {
        out.clear();
        Fd fd(open(Path(name).c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        // The descriptor is tested first, so fstat is not called on -1. The checks use the open
        // file and not the path, so they hold for the very file that is read.
        if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // A file longer than `maxBytes` is cut to its first `maxBytes` bytes and still counts as
        // success; the caller sees no sign of the cut.
        out.resize(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes));
        return FullPread(fd.get(), out.data(), out.size(), 0);
    }
    bool ReadAt(std::string_view name, uint64_t offset, void* buffer, size_t length) override {
        Fd fd(open(Path(name).c_str(), O_RDONLY | O_CLOEXEC));
        return fd.ok() && FullPread(fd.get(), buffer, length, offset);
    }
    bool WriteAt(std::string_view name, uint64_t offset, const void* data, size_t length) override {
        Fd fd(open(Path(name).c_str(), O_WRONLY | O_CLOEXEC));
        // The fsync makes true mean that the system has reported the data written out, not just
        // cached. Without O_CREAT, a missing file fails here.
        return fd.ok() && PWriteAll(fd.get(), data, length, offset) && fsync(fd.get()) == 0;
    }
    bool Replace(std::string_view name, std::span<const uint8_t> data) override {
        // Not truncated first: rewriting in place keeps the file's clusters.
        Fd fd(open(Path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        // The length is set after the data is down: 100 bytes over a file of 300 rewrite the first
        // 100, then ftruncate drops the other 200. The fsync comes last so that it covers both the
        // data and the new length.
        return fd.ok() && PWriteAll(fd.get(), data.data(), data.size(), 0) &&
               ftruncate(fd.get(), static_cast<off_t>(data.size())) == 0 && fsync(fd.get()) == 0;
    }
    bool Remove(std::string_view name) override { return unlink(Path(name).c_str()) == 0; }
    std::optional<int64_t> LastWrite(std::string_view name) override {
        struct stat st {};
        if (stat(Path(name).c_str(), &st) != 0) return std::nullopt;
        // The local wall-clock fields are counted as if they had no zone, so a file written at
        // 12:00 UTC under a clock one hour ahead gives the seconds of 13:00. The raw route
        // likewise works from the date and time fields of the directory entry.
        return CalendarSeconds(os::LocalTime(st.st_mtime));
    }
    // Compares one 512-byte sector of the file with `data` and writes it only when they differ.
    // `changed` is set just before the write and is not cleared here, so the caller must start it
    // at false, and it is true even when the write then fails.
    bool VerifiedWrite(std::string_view name, uint64_t offset, const uint8_t* data, bool& changed) override {
        if (offset % 512) return false;
        std::string path = Path(name);
        bool direct = true;
        int raw = open(path.c_str(), O_RDWR | O_DIRECT | O_SYNC | O_CLOEXEC);
        if (raw < 0 && errno == EINVAL) {
            direct = false;  // the file system has no unbuffered access
            raw = open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
        }
        Fd fd(raw);
        if (!fd.ok()) return false;
        // With buffered access, this asks the kernel to drop its cached copy of the sector, so
        // that the comparison can see what the device holds.
        if (!direct) posix_fadvise(fd.get(), static_cast<off_t>(offset), 512, POSIX_FADV_DONTNEED);
        // O_DIRECT demands aligned memory as well as aligned offsets and lengths, which is why
        // `data` is copied through this buffer instead of being written directly.
        os::AlignedBuffer buf(512);
        // A short read fails too, so the sector must lie wholly inside the file; this call does
        // not extend it.
        if (!buf.ok() || pread(fd.get(), buf.data(), 512, static_cast<off_t>(offset)) != 512) return false;
        if (std::memcmp(buf.data(), data, 512) == 0) return true;
        changed = true;
        std::memcpy(buf.data(), data, 512);
        return pwrite(fd.get(), buf.data(), 512, static_cast<off_t>(offset)) == 512;
    }
    // Pushes the cached changes of the card's file system to its device, so that a reader of the
    // raw device finds current data.
    void SyncForRawAccess() override {
        Fd fd(open(drive_.mountDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.ok()) syncfs(fd.get());
    }
    std::optional<uint32_t> SectorOf(std::string_view name, uint64_t offset) override {
        if (drive_.volumeDevice.empty()) return std::nullopt;
        // The FAT and root directory are read next from the raw device, behind the mounted file
        // system's back; without the sync they could lack a file that was just written.
        SyncForRawAccess();
        auto vol = Fat16Volume::Open(os::RawDevice::Open(drive_.volumeDevice, false));
        return vol ? SectorIn(*vol, name, offset) : std::nullopt;
    }

private:
    // Card file names are matched without case, as the card's own file system does.
    std::string Path(std::string_view name) const {
        // The exact spelling is tried first, which spares the directory scan in the usual case.
        fs::path exact = fs::path(drive_.mountDir) / std::string(name);
        std::error_code ec;
        if (fs::exists(exact, ec)) return exact.string();
        std::u16string want = os::FromUtf8(name);
        for (auto& e : fs::directory_iterator(drive_.mountDir, ec))
            if (os::EqualsNoCase(os::FromUtf8(e.path().filename().string()), want)) return e.path().string();
        // With no match in any case, the name as given is returned, so that Replace can create the
        // file and the other calls fail on a missing path.
        return exact.string();
    }
};

// A card reached through its raw volume: the library's own FAT16 code.
class VolumeFiles final : public CardFiles {
public:
    VolumeFiles(os::DriveEntry d, std::unique_ptr<Fat16Volume> v) : CardFiles(std::move(d)), vol_(std::move(v)) {}

    bool IsFile(std::string_view name) override {
        auto i = Lookup(name);
        // Entry is indexed right after Lookup, which has just loaded the root directory the index
        // refers to.
        return i && !(vol_->Entry(*i)[fat::kAttr] & fat::kAttrDirectory);
    }
    std::optional<uint64_t> Size(std::string_view name) override {
        auto i = Lookup(name);
        if (!i || (vol_->Entry(*i)[fat::kAttr] & fat::kAttrDirectory)) return std::nullopt;
        return os::LoadU32(vol_->Entry(*i) + fat::kFileSize);
    }
    bool Read(std::string_view name, size_t maxBytes, std::vector<uint8_t>& out) override {
        out.clear();
        auto i = LookupFile(name);
        return i && vol_->ReadFile(*i, maxBytes, out);
    }
    bool ReadAt(std::string_view name, uint64_t offset, void* buffer, size_t length) override {
        auto i = LookupFile(name);
        return i && vol_->ReadFileAt(*i, offset, buffer, length);
    }
    bool WriteAt(std::string_view name, uint64_t offset, const void* data, size_t length) override {
        if (!Writable()) return false;
        auto i = LookupFile(name);
        return i && vol_->WriteFileAt(*i, offset, static_cast<const uint8_t*>(data), length, false);
    }
    bool Replace(std::string_view name, std::span<const uint8_t> data) override {
        if (!Writable()) return false;
        // Lookup is used here instead of LookupFile because the latter gives nothing both for a
        // missing name and for a directory. The two must be told apart: a missing name is created,
        // a directory is refused.
        auto i = Lookup(name);
        if (i && (vol_->Entry(*i)[fat::kAttr] & fat::kAttrDirectory)) return false;
        if (!i) {
            uint8_t shortName[11];
            if (!MakeShortName(name, shortName) || !(i = vol_->CreateEntry(shortName))) return false;
        }
        return vol_->WriteFileAt(*i, 0, data.data(), data.size(), true);
    }
    bool Remove(std::string_view name) override {
        if (!Writable()) return false;
        auto i = LookupFile(name);
        return i && vol_->RemoveEntry(*i);
    }
    std::optional<int64_t> LastWrite(std::string_view name) override {
        auto i = Lookup(name);
        if (!i) return std::nullopt;
        const uint8_t* e = vol_->Entry(*i);
        return DosCalendarSeconds(os::LoadU16(e + fat::kWriteDate), os::LoadU16(e + fat::kWriteTime));
    }
    bool VerifiedWrite(std::string_view name, uint64_t offset, const uint8_t* data, bool& changed) override {
        // Writable comes before the comparison, so the mend may run, and a volume that must not be
        // written fails, even when the sector already matches.
        if (offset % 512 || !Writable()) return false;
        auto i = LookupFile(name);
        uint8_t back[512];
        if (!i || !vol_->ReadFileAt(*i, offset, back, 512)) return false;
        if (std::memcmp(back, data, 512) == 0) return true;
        changed = true;
        return vol_->WriteFileAt(*i, offset, data, 512, false);
    }
    std::optional<uint32_t> SectorOf(std::string_view name, uint64_t offset) override {
        return SectorIn(*vol_, name, offset);
    }
    void SetBeforeWrite(std::function<bool(uint64_t, size_t)> hook) override { vol_->SetBeforeWrite(std::move(hook)); }
    // Runs the mend if no write has done so yet, then reports its stored outcome. `failedSector`
    // is filled only for kFailed, as the device offset of the failed write divided by 512;
    // otherwise it keeps its value.
    VolumeMend MendVolume(uint32_t* failedSector) override {
        Writable();
        if (mend_ == VolumeMend::kFailed && failedSector)
            *failedSector = static_cast<uint32_t>(vol_->LastFailedWrite() / 512);
        return mend_;
    }
    // Before the mend has run, the allocation is judged afresh; afterwards the stored outcome
    // decides. Damage is reported only for a volume that is left alone (kLeft), so a whole or
    // mended one gives nothing.
    std::optional<VolumeDamage> Damage() override {
        if (!mended_ && vol_->JudgeAllocation() != VolumeMend::kLeft) return std::nullopt;
        if (mended_ && mend_ != VolumeMend::kLeft) return std::nullopt;
        return vol_->Damage();
    }

private:
    // The mend, once, before the first write; false on a volume it leaves alone or whose mend
    // failed.
    bool Writable() {
        if (!mended_) {
            // Set before the mend runs, so that a failed one is remembered and not tried again by
            // the next write.
            mended_ = true;
            mend_ = vol_->MendAllocation();
        }
        return mend_ == VolumeMend::kWhole || mend_ == VolumeMend::kMended;
    }
    // Loads the FAT and root directory afresh, so every operation sees the card as it is.
    std::optional<size_t> Lookup(std::string_view name) {
        // Gives the index of the entry in the root directory just loaded, for a file or a
        // directory. A name that cannot be turned into a short name is treated as not found.
        uint8_t shortName[11];
        if (!MakeShortName(name, shortName) || !vol_->LoadFat() || !vol_->LoadRoot()) return std::nullopt;
        return vol_->Find(shortName);
    }
    std::optional<size_t> LookupFile(std::string_view name) {
        auto i = Lookup(name);
        if (i && (vol_->Entry(*i)[fat::kAttr] & fat::kAttrDirectory)) return std::nullopt;
        return i;
    }
    std::unique_ptr<Fat16Volume> vol_;
    bool mended_ = false;
    // Holds an outcome only once mended_ is true; until then this starting value says nothing
    // about the volume.
    VolumeMend mend_ = VolumeMend::kWhole;
};

}  // namespace

// Picks the route for a drive letter, or gives null when there is none. `unusable` is cleared
// first and becomes true only when the check made while opening the volume says kUnusable, so a
// missing drive and an unusable card can be told apart.
std::unique_ptr<CardFiles> CardFiles::ForDrive(char16_t letter, bool* unusable) {
    if (unusable) *unusable = false;
    if (letter == 0) return nullptr;
    auto drive = os::FindDrive(letter);
    if (!drive) return nullptr;
    // A mount directory wins over the raw device, so that changes go through the file system that
    // has the volume mounted.
    if (!drive->mountDir.empty()) return std::make_unique<MountedFiles>(std::move(*drive));
    if (drive->volumeDevice.empty()) return nullptr;
    auto dev = os::RawDevice::Open(drive->volumeDevice, !drive->readOnly);
    // A device that cannot be opened for writing is tried again read-only, so a user without write
    // rights can still read the card.
    if (!dev && !drive->readOnly) dev = os::RawDevice::Open(drive->volumeDevice, false);
    VolumeCheck check;
    auto vol = Fat16Volume::Open(std::move(dev), &check);
    if (!vol) {
        if (unusable) *unusable = check == VolumeCheck::kUnusable;
        return nullptr;
    }
    return std::make_unique<VolumeFiles>(std::move(*drive), std::move(vol));
}

}  // namespace os
