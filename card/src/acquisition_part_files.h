// What both card-reading threads do with a part's files: the paths, the ".dat" written
// straight from the interleave buffer, and the removal of a part that is not kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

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

}  // namespace card::acq
