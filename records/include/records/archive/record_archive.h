// Record archives: one record's files in a 7z archive, followed by a summary block that
// describes the record and a trailer by which the program recognises its own archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/archive/arc_compressor.h"

namespace records {

// What the summary block tells about the record, taken from its record information.
struct ArchiveSummaryFields {
  std::u16string recordName;
  std::u16string familyName;
  std::u16string text4;
  uint32_t sex = 2;  // 0 male, 1 female, 2 unknown
  int64_t startTime = 0;   // seconds since 1970-01-01 00:00 UTC
  int64_t importTime = 0;  // same unit
  uint8_t option = 0;
  uint32_t channelCount = 0;
  int64_t durationSeconds = 0;  // whole record, time offset subtracted
  uint8_t analysisStatus = 0;   // 0 to 4
  uint32_t flags = 0;
};

std::vector<uint8_t> BuildArchiveSummary(const ArchiveSummaryFields& info);

// Writes the archive of the compressor's current items, the summary and the trailer to a
// new file at the path. A file that cannot be created ends it silently (the caller sees
// the file missing); engine failures and short writes throw ZPKArc::ZPKArcException and
// leave the partly written file in place.
void WriteRecordArchive(const ArchiveSummaryFields& info, const std::u16string& path,
                        ZPKArc::ZPKArcCompressor& compressor);

// True when the file ends in a valid trailer. When the file can be opened, fileName
// receives its name and extension.
bool IsRecordArchive(const std::u16string& path, std::u16string* fileName);

// The 48 trailer bytes are valid for a file of that length.
bool CheckArchiveTrailer(const uint8_t* trailer, uint64_t fileLength);

}  // namespace records
