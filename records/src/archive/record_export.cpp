/*
 * Gathers what belongs to a record for export: its archive name, its files, its summary fields and
 * the compression parameters, and also deletes the record's files and runs the upload utility.
 * Adding and deleting both find entries through NamedEntries, so they agree on which names beside
 * each other belong to one record. The shared setting is kept under a mutex and handed out as a
 * copy, so a caller works on a steady snapshot. The upload is a child process that is polled until
 * it ends, times out or is called off.
 */
#include "records/archive/record_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/file.h"
#include "os/format.h"
#include "os/process.h"
#include "os/remove_tree.h"
#include "os/text.h"
#include "records/record_files.h"

namespace records {

namespace fs = std::filesystem;

namespace {

std::mutex g_settingMutex;
ArcSetting g_setting;

// Control characters, both path separators and the characters Windows forbids in names. Sanitized
// replaces them, while IsPlainName refuses a name that holds one.
bool IsUnsafeNameChar(char16_t c) {
  return c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
         c == u'<' || c == u'>' || c == u'|';
}

std::u16string Sanitized(std::u16string text) {
  std::replace_if(text.begin(), text.end(), IsUnsafeNameChar, u'_');
  return text;
}

// Entries of the folder that the Windows pattern "<name>.*" finds: the bare name and every
// "<name>.<anything>", compared without regard to case.
std::vector<fs::directory_entry> NamedEntries(const fs::path& folder, const std::u16string& name) {
  std::vector<fs::directory_entry> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  const std::u16string wanted = os::ToUpper(name);
  for (const auto& entry : it) {
    const std::u16string entryName = os::ToUpper(os::FromUtf8(entry.path().filename().string()));
    // The dot right after the name keeps longer names apart: "rec1" finds "rec1.rif" but not
    // "rec10.rif".
    if (entryName == wanted || (entryName.size() > wanted.size() && entryName.compare(0, wanted.size(), wanted) == 0 &&
                                entryName[wanted.size()] == u'.'))
      found.push_back(entry);
  }
  // Directory order varies between file systems; sorting gives the archive a fixed order of items.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  return found;
}

}  // namespace

void ApplyArcSetting(const ArcSetting& setting) {
  std::lock_guard lock(g_settingMutex);
  g_setting = setting;
}

ArcSetting CurrentArcSetting() {
  std::lock_guard lock(g_settingMutex);
  return g_setting;
}

bool IsPlainName(const std::u16string& name) {
  // "." and ".." consist of allowed characters but mean the folder itself and its parent, so they
  // need a test of their own.
  if (name.empty() || name == u"." || name == u"..") return false;
  return std::none_of(name.begin(), name.end(), IsUnsafeNameChar);
}

// Puts together base name, optional suffix and ".rqz", then the folder in front. With naming 1,
// patient name "A/B", record "r1" and suffix "x" the result is "A_B_r1_x.rqz". If the name is
// still empty after the suffix step, the call returns false and leaves path untouched.
bool MakeArchiveName(const RecordInfo& record, const ArcSetting& setting, const std::u16string* folder,
                     std::u16string& path) {
  std::u16string name;
  if (setting.naming == 0) {
    name = record.name;
  } else if (setting.naming == 1) {
    const std::u16string patient = Sanitized(record.GetReportPatientName());
    name = patient.empty() ? record.name : os::Format(u"%s_%s", patient, record.name);
  }
  if (!setting.cstSuffix.empty()) name += u"_" + Sanitized(setting.cstSuffix);
  if (name.empty()) return false;
  name += u".rqz";
  if (folder) {
    std::u16string prefix = *folder;
    if (!prefix.empty() && prefix.back() != u'\\' && prefix.back() != u'/') prefix += u'/';
    name = prefix + name;
  }
  path = name;
  return true;
}

void SetCompressionParameters(ZPKArc::ZPKArcCompressor& compressor, int32_t compressMode) {
  compressor.format = ZPKArc::kFormat7z;
  compressor.methodFlag = 0;
  compressor.fastBytes = 32;
  compressor.solidBlockSize = 67108864;
  // Modes 0 and 1 differ only in advanced, and 3 and 4 only in dictionary size. Mode 2 and unknown
  // values take the default branch.
  switch (compressMode) {
    case 0: compressor.level = 0; compressor.advanced = false; compressor.dictionarySize = 16384; break;
    case 1: compressor.level = 0; compressor.advanced = true; compressor.dictionarySize = 16384; break;
    case 3: compressor.level = 5; compressor.advanced = true; compressor.dictionarySize = 524288; break;
    case 4: compressor.level = 5; compressor.advanced = true; compressor.dictionarySize = 2097152; break;
    default: compressor.level = 5; compressor.advanced = true; compressor.dictionarySize = 16384; break;
  }
}

void AddRecordFilesToArchive(const RecordInfo& record, ZPKArc::ZPKArcCompressor& compressor) {
  // A compressor may be used for several records in turn, so items from an earlier one must go
  // first.
  compressor.Clear();
  const fs::path folder = ToPath(record.GetFolder());
  std::set<fs::path> added;
  std::vector<fs::path> folders;
  for (const auto& entry : NamedEntries(folder, record.name)) {
    std::error_code ec;
    if (entry.is_directory(ec)) {
      compressor.AddDirectory(os::FromUtf8(entry.path().string()), true);
      // Remembered so that part files inside this folder are not added a second time below.
      folders.push_back(entry.path());
    } else if (entry.is_regular_file(ec)) {
      compressor.AddFile(os::FromUtf8(entry.path().string()));
    } else {
      continue;
    }
    added.insert(entry.path());
  }
  if (!record.IsMultiPart()) return;
  // The parts' files ("<name>_<n>.<ext>") beside the ".rif" are the record's too.
  for (size_t part = 0; part < record.parts.size(); ++part) {
    for (const auto& ext : GetRecordExtensions()) {
      std::u16string file;
      if (!record.GetFilePath(file, ext, static_cast<int>(part))) continue;
      const fs::path p = ToPath(file);
      std::error_code ec;
      if (added.count(p) || !fs::is_regular_file(p, ec)) continue;
      const bool inFolder = std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
        // The comparison works on the text of the paths alone. For the folder "/d/r.x", the file
        // "/d/r.x/r_1.e" gives "r_1.e" and counts as inside, while "/d/r_1.e" gives "../r_1.e" and
        // does not.
        const auto rel = p.lexically_relative(f);
        return !rel.empty() && *rel.begin() != "..";
      });
      if (inFolder) continue;
      compressor.AddFile(os::FromUtf8(p.string()));
      added.insert(p);
    }
  }
}

ArchiveSummaryFields ArchiveSummaryFieldsOf(const RecordInfo& record) {
  ArchiveSummaryFields f;
  f.recordName = record.name;
  f.familyName = record.familyName;
  // The index counts from 0, so this is the fourth text.
  f.text4 = record.texts[3];
  f.sex = static_cast<uint32_t>(record.sex);
  f.startTime = record.startTime;
  f.importTime = record.importTime;
  f.option = record.option;
  f.channelCount = record.signal.channelCount;
  f.durationSeconds = record.GetDurationSeconds(-1, true);
  f.analysisStatus = record.status;
  f.flags = record.flags;
  return f;
}

void DeleteRecordFilesExceptArchives(const std::u16string& item, const std::u16string& folder) {
  // An empty item would otherwise match every entry that begins with a dot.
  if (!IsPlainName(item)) return;
  for (const auto& entry : NamedEntries(ToPath(folder), item)) {
    std::error_code ec;
    // is_directory follows links, hence the second test: a link to a folder goes to the other
    // branch, where only the link is removed and its target stays.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      os::RemoveTree(entry.path());
    } else if (!os::EqualsNoCase(os::FromUtf8(entry.path().extension().string()), u".rqz")) {
      fs::remove(entry.path(), ec);
    }
  }
}

// Blocks the caller until the upload is settled, looking at the child about every 10 ms. The
// child's state is read before the time limit, so an upload that has just finished counts as
// finished even when the limit has passed. An empty pump is skipped; one that returns false ends
// the wait.
UploadResult UploadArchiveFolder(const std::u16string& programFolder, const std::u16string& localFolder,
                                 const std::u16string& remoteFolder, std::chrono::milliseconds timeout,
                                 const std::function<bool()>& pump) {
  std::u16string program = programFolder;
  if (!program.empty() && program.back() != u'/' && program.back() != u'\\') program += u'/';
  program += u"Utility/Skiffer.exe";
  os::ChildProcess child;
  if (!child.Start({ToPath(program).string(), "-ud", os::ToUtf8(localFolder),
                    os::ToUtf8(remoteFolder.empty() ? std::u16string(u"/") : remoteFolder)}))
    return UploadResult::NotStarted;
  // A steady clock, so that setting the system time neither shortens nor stretches the timeout.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int code = -1;
    switch (child.Poll(&code)) {
      case os::ChildProcess::State::Ended: return code == 0 ? UploadResult::Uploaded : UploadResult::Failed;
      case os::ChildProcess::State::Failed: return UploadResult::Failed;
      // Leaves the switch only; the loop goes on to the timeout and pump checks.
      case os::ChildProcess::State::Running: break;
    }
    // The folder goes once the upload ends, so the utility must not outlive the wait.
    if (std::chrono::steady_clock::now() - start >= timeout) {
      child.Kill();
      return UploadResult::TimedOut;
    }
    if (pump && !pump()) {
      child.Kill();
      return UploadResult::QuitRequested;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace records
