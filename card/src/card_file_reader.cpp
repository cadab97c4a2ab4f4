/*
 * Opens one card file by drive letter and reads it from front to back. A mounted card is read
 * through its file system; otherwise OpenVolume finds the file on the FAT16 volume, turns its
 * cluster chain into runs, and VolumeReader reads those through a block buffer. Both readers share
 * the base's size, position and count of device reads. Their Read gives the bytes copied, 0 at the
 * end of the file, and no value when the device fails.
 */
#include "card/card_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "os/card_files.h"
#include "os/fat16_layout.h"
#include "os/fat16_volume.h"
#include "os/bytes.h"
#include "os/drive_table.h"
#include "os/raw_device.h"
#include "os/text.h"
#include "os/unique_fd.h"

namespace fs = std::filesystem;

namespace card {
namespace {

// A mounted card: the file system reads ahead; we only say the reading is sequential.
class MountedReader final : public CardFileReader {
public:
    MountedReader(int fd, uint64_t size) : fd_(fd) {
        size_ = size;
        posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    std::optional<size_t> Read(void* out, size_t n) override {
        // size_ was fixed at opening, so bytes added to the file later are not read. position_
        // stays at or below size_, which keeps the subtraction from wrapping.
        n = static_cast<size_t>(std::min<uint64_t>(n, size_ - position_));
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd_.get(), static_cast<uint8_t*>(out) + done, n - done,
                                static_cast<off_t>(position_ + done));
            if (r < 0 && errno == EINTR) continue;
            // A result of 0 before n bytes are in means that the file has become shorter than
            // size_, and it is treated as a failure.
            if (r <= 0) return std::nullopt;
            ++deviceReads_;
            done += static_cast<size_t>(r);
        }
        // The position moves only when the whole request was served, so a failed read can be
        // repeated from the same place.
        position_ += done;
        return done;
    }

private:
    os::UniqueFd fd_;
};

// A stretch of the file that lies in one piece on the volume; the list of runs is in file order.
struct Run {
    uint64_t offset;  // on the volume
    uint64_t bytes;
};

// An unmounted card: the file's clusters as runs on the volume, read block by block.
class VolumeReader final : public CardFileReader {
public:
    VolumeReader(std::unique_ptr<os::RawDevice> dev, std::vector<Run> runs, uint64_t size, size_t blockBytes)
        : dev_(std::move(dev)), runs_(std::move(runs)), block_(blockBytes) {
        size_ = size;
    }
    // The buffer is allocated in the constructor, which cannot return a failure, so this has to be
    // asked before the first Read.
    bool Ok() const { return block_.ok(); }

    std::optional<size_t> Read(void* out, size_t n) override {
        auto* to = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < n && position_ < size_) {
            // Both are 0 at the start, so the first Read fills the block too.
            if (pos_ == filled_ && !Fill()) return std::nullopt;
            // No test against size_ is needed, as the runs add up to exactly size_ bytes.
            const size_t take = std::min(n - done, filled_ - pos_);
            std::memcpy(to + done, block_.data() + pos_, take);
            pos_ += take;
            done += take;
            position_ += take;
        }
        return done;
    }

private:
    // The next block: as much of the current run as fits.
    bool Fill() {
        while (run_ < runs_.size() && runDone_ == runs_[run_].bytes) ++run_, runDone_ = 0;
        if (run_ >= runs_.size()) return false;
        // A block does not cross into the next run. With a block of 65536 bytes and 40000 left in
        // the run, 40000 are read.
        const uint64_t len = std::min<uint64_t>(block_.size(), runs_[run_].bytes - runDone_);
        // On failure the run and block positions are left as they were, so another Read tries the
        // same place again.
        if (!dev_->Read(runs_[run_].offset + runDone_, block_.data(), static_cast<size_t>(len))) return false;
        ++deviceReads_;
        runDone_ += len;
        pos_ = 0;
        filled_ = static_cast<size_t>(len);
        return true;
    }

    std::unique_ptr<os::RawDevice> dev_;
    std::vector<Run> runs_;
    os::AlignedBuffer block_;
    size_t run_ = 0;
    // Bytes of runs_[run_] already read into blocks.
    uint64_t runDone_ = 0;
    // The bytes of block_ from pos_ up to filled_ are still to be handed out.
    size_t pos_ = 0, filled_ = 0;
};

std::unique_ptr<CardFileReader> OpenMounted(const os::DriveEntry& d, std::string_view name) {
    // Card file names are matched without case, as the card's own file system does.
    fs::path path = fs::path(d.mountDir) / std::string(name);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // The folder is searched only when the exact name is missing. Without a match path is
        // unchanged and the open below fails.
        const std::u16string want = os::FromUtf8(name);
        for (auto& e : fs::directory_iterator(d.mountDir, ec))
            if (os::EqualsNoCase(os::FromUtf8(e.path().filename().string()), want)) path = e.path();
    }
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The checks use the open descriptor, so they concern the very file that will be read, and a
    // folder is refused.
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::make_unique<MountedReader>(fd.release(), static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<CardFileReader> OpenVolume(const os::DriveEntry& d, std::string_view name, size_t blockBytes) {
    // Opened separately for the reader, because the device given to Fat16Volume serves only the
    // lookup in this function.
    auto dev = os::RawDevice::Open(d.volumeDevice, false);
    if (!dev) return nullptr;
    auto opened = os::Fat16Volume::Open(os::RawDevice::Open(d.volumeDevice, false));
    uint8_t shortName[11];
    if (!opened || !os::MakeShortName(name, shortName) || !opened->LoadFat() || !opened->LoadRoot()) return nullptr;
    auto index = opened->Find(shortName);
    if (!index) return nullptr;
    const uint8_t* e = opened->Entry(*index);
    if (e[os::fat::kAttr] & os::fat::kAttrDirectory) return nullptr;
    const uint64_t size = os::LoadU32(e + os::fat::kFileSize);
    std::vector<uint16_t> chain;
    const auto& g = opened->Geometry();
    // A chain shorter than the size is refused, so the loop below can count on bringing left down
    // to 0.
    if (!opened->Chain(os::LoadU16(e + os::fat::kFirstCluster), chain) ||
        uint64_t{chain.size()} * g.ClusterBytes() < size)
        return nullptr;

    std::vector<Run> runs;
    uint64_t left = size;
    // Neighbouring clusters are joined and the last one is cut to the file's size. Clusters 5, 6,
    // 9 of 32768 bytes and a size of 70000 give two runs, of 65536 and 4464 bytes.
    for (size_t i = 0; i < chain.size() && left > 0; ++i) {
        const uint64_t take = std::min<uint64_t>(left, g.ClusterBytes());
        if (!runs.empty() && i > 0 && chain[i] == chain[i - 1] + 1) runs.back().bytes += take;
        else runs.push_back({g.ClusterOffset(chain[i]), take});
        left -= take;
    }
    // Blocks are whole clusters, so a block never needs a second device read.
    const size_t cluster = g.ClusterBytes();
    // Rounds down to whole clusters but keeps at least one. With clusters of 32768 bytes, 100000
    // becomes 98304 and 4096 becomes 32768.
    blockBytes = std::max(cluster, blockBytes / cluster * cluster);
    auto reader = std::make_unique<VolumeReader>(std::move(dev), std::move(runs), size, blockBytes);
    return reader->Ok() ? std::move(reader) : nullptr;
}

}  // namespace

std::unique_ptr<CardFileReader> CardFileReader::Open(char16_t letter, std::string_view name, size_t blockBytes) {
    auto d = os::FindDrive(letter);
    if (!d) return nullptr;
    // A mounted card is read through its mount, since recent writes may not have reached the raw
    // volume yet.
    if (!d->mountDir.empty()) return OpenMounted(*d, name);
    if (d->volumeDevice.empty()) return nullptr;
    return OpenVolume(*d, name, blockBytes);
}

}  // namespace card
