// What both card-reading threads do with a part's files: the paths, the ".dat" written
// straight from the interleave buffer, and the removal of a part that is not kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/acquisition_engine.h"
#include "os/unique_fd.h"

namespace card::acq {

inline constexpr uint64_t kSectorBytes = 512;

inline bool Step(const AcqFaultHook& fault, AcqStep step) { return !fault || fault(step); }

// Appends to a part's ".dat": the file never holds more than what was decoded, and a short
// write is an error, never a silent cut.
class DatWriter {
public:
    bool Open(const std::filesystem::path& path);
    bool Append(const uint16_t* values, uint64_t count);
    bool Close();
    uint64_t Written() const { return written_; }

private:
    std::unique_ptr<os::UniqueFd> fd_;
    uint64_t written_ = 0;
};

struct PartPaths {
    std::u16string dat, pac, beq;
};

PartPaths PathsOf(const AcquisitionPart& part);
// The part's ".dat", ".pac" and side files.
void DeletePartFiles(const AcquisitionPart& part);

// The files of one reading's parts. With the import cache, each part's ".dat" and ".pac" are
// written into the local cache and copied into the record folder once every part is read;
// the side files go straight to the record folder.
// The side files of every part may be written before that part is read (a card with files
// converts its motion and event files for all parts at once): what an earlier reading left
// goes for all parts before the first is read, and nothing of this reading is removed when a
// later part begins.
class PartFileSet {
public:
    PartFileSet(const std::vector<AcquisitionPart>& parts, CRQDataCacheManager* cache);
    bool CacheOn() const { return cache_ != nullptr; }
    // Gives the paths to write the part's ".dat" and ".pac" to; the first call makes every
    // part's folder and removes what an earlier reading left of every part. False when the
    // cache has no place for the part's files.
    bool Begin(size_t index, PartPaths& paths);
    // Removes everything of the part: its files, cached copies, and the folders this reading
    // made for it once they are empty. A part not read yet may hold side files already.
    void Drop(size_t index);
    void DropAll();
    // The parts from `first` on, which the reading will not read.
    void DropFrom(size_t first);
    // The cached files of the first `kept` parts into the record folder, the progress going
    // on from `base` over the last 50 points. False when a copy failed; nothing of the
    // reading is left then.
    bool CopyBack(size_t kept, IAcquisitionReport& report, float base);

private:
    struct PartState {
        bool madeFolder = false;
        std::vector<AcquisitionCachePair> pairs;
    };
    void Prepare();

    const std::vector<AcquisitionPart>& parts_;
    CRQDataCacheManager* cache_;
    std::vector<PartState> state_;
    bool prepared_ = false;
};

enum class PartEnd { Complete, Stopped, Failed, ReadErrorKept, ReadErrorDropped };
using PartReader = std::function<PartEnd(size_t index, AcquisitionPart& part)>;

// Reads the planned parts in order until one does not complete, then ends the reading: a
// stopped one leaves no file; otherwise the watcher hears that reading is over, the result
// code follows from the parts and the sector checks, and the cached files go into place.
// `progress` gives the progress the copy goes on from.
void ReadAllParts(const std::vector<AcquisitionPart>& planned, const PartReader& readPart, PartFileSet& files,
                  IAcquisitionReport& report, const CardReadingContext& context, bool areaCard,
                  const std::function<float()>& progress, AcquisitionOutcome& out);

// The thread's frame around a reading: the word begins and ends it, the counters are zero
// at both ends, and the watcher hears the end exactly once, last.
template <class Reading, class Job>
void RunReading(const Job& job, ISectorSource& source, IAcquisitionReport& report, ReadStateWord& state,
                CardReadingContext& context, AcquisitionOutcome& out) {
    state.Begin();
    {
        Reading reading(job, source, report, state, context);
        out = reading.Run();
    }
    context.ResetCounters();
    state.End();
    report.OnEnd(out.resultCode);
}

}  // namespace card::acq
