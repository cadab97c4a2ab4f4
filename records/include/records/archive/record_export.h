// The pieces of the record export to archives that need no window: archive names, the
// compression settings of each mode, which files of a record go into its archive, the
// summary of a record, and the hand-over of a folder of archives to the upload utility.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "records/archive/arc_compressor.h"
#include "records/archive/arc_setting.h"
#include "records/archive/record_archive.h"
#include "records/record_info.h"

namespace records {

// The process-wide copy of the archive settings that export destinations and names use.
void ApplyArcSetting(const ArcSetting& setting);
ArcSetting CurrentArcSetting();

// "<name>.rqz" (with the folder in front when one is given) from the naming rule and the
// suffix of the settings; false when no name results. Separators, control characters and
// : * ? " < > | of the patient name and the suffix become "_".
bool MakeArchiveName(const RecordInfo& record, const ArcSetting& setting, const std::u16string* folder,
                     std::u16string& path);

// The 7z compression settings of a compression mode (0 to 4; others as 2).
void SetCompressionParameters(ZPKArc::ZPKArcCompressor& compressor, int32_t compressMode);

// Clears the compressor and adds the record's files: every "<name>.*" file beside its
// ".rif", its own subfolder, and the part files of a multi-part record.
void AddRecordFilesToArchive(const RecordInfo& record, ZPKArc::ZPKArcCompressor& compressor);

ArchiveSummaryFields ArchiveSummaryFieldsOf(const RecordInfo& record);

// Deletes what carries the item's name in the folder, the name taken literally: the file or
// folder of that name and every "<name>.<ext>" entry, ".rqz" files excepted. Nothing for an
// empty name or one that is not a plain name.
void DeleteRecordFilesExceptArchives(const std::u16string& item, const std::u16string& folder);

// A plain file name: not empty, no separator, no wildcard, no control character, not "."
// or "..".
bool IsPlainName(const std::u16string& name);

enum class UploadResult { Uploaded, Failed, NotStarted, TimedOut, QuitRequested };

// Runs "<program folder>Utility/Skiffer.exe -ud <local> <remote>" and waits for it. `pump`
// runs between checks (the caller's message loop) and gives false when a quit was asked.
// A utility still running after the time-out is ended and waited for.
UploadResult UploadArchiveFolder(const std::u16string& programFolder, const std::u16string& localFolder,
                                 const std::u16string& remoteFolder, std::chrono::milliseconds timeout,
                                 const std::function<bool()>& pump);

}  // namespace records
