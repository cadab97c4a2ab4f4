/*
 * Writes an archive as compressed data, then a summary block, then a fixed-size trailer, and
 * recognises such a file by its trailer alone. WriteRecordArchive lets the compressor fill the
 * stream first, because the trailer holds lengths that are known only afterwards. IsRecordArchive
 * reads just the last kTrailerSize bytes and leaves the decision to CheckArchiveTrailer.
 */
#include "records/archive/record_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/xml/file_stream.h"
#include "os/bytes.h"
#include "os/regular_file.h"
#include "os/text.h"
#include "records/archive/arc_exception.h"
#include "records/archive/file_info.h"
#include "records/archive/record_archive_format.h"

namespace records {

namespace {

// A fresh check value: two draws put together, the first in the high half.
uint32_t NewCheckValue() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> draw(0, 0xFFFF);
  // Drawn in a statement of its own, since C++ does not fix the order of two calls within one
  // expression. Draws of 0x1234 and 0xABCD give 0x1234ABCD.
  const uint32_t high = draw(generator);
  return (high << 16) + draw(generator);
}

std::vector<uint8_t> NewTrailer() {
  std::vector<uint8_t> trailer(rqz::kTrailerSize, 0);
  const uint32_t r = NewCheckValue();
  os::StoreU32(trailer.data() + rqz::kTrailerCheck, r);
  // Check, keyed check and key are tied by XOR, which CheckArchiveTrailer tests. The flags and
  // both lengths stay zero until WriteRecordArchive fills them in.
  os::StoreU32(trailer.data() + rqz::kTrailerCheckKeyed, r ^ rqz::kTrailerConstant);
  os::StoreU32(trailer.data() + rqz::kTrailerKey, rqz::kTrailerConstant);
  return trailer;
}

void WriteText(os::ByteWriter& w, const std::u16string& text) {
  // The prefix counts bytes, not characters: "ab" gives 4.
  w.U32(static_cast<uint32_t>(text.size() * 2));
  w.U16String(text);
}

// Writes all bytes; anything less is a failure.
void WriteChecked(xml::IStream& stream, const std::vector<uint8_t>& bytes, const char16_t* what) {
  uint32_t done = 0;
  const xml::HResult hr = stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
  // A short write may still report kOk; kEFail then stands in for the missing error code.
  if (hr != xml::kOk || done != bytes.size())
    throw ZPKArc::ZPKArcException(ZPKArc::FormatHResultMessage(what, hr < 0 ? hr : arccore::kEFail));
}

}  // namespace

std::vector<uint8_t> BuildArchiveSummary(const ArchiveSummaryFields& info) {
  std::vector<uint8_t> block;
  os::ByteWriter w(block);
  // The fields follow one another without names or offsets, so their order and widths are the
  // format itself.
  w.U32(rqz::kSummaryTag);
  w.U32(rqz::kSummaryVersion);
  WriteText(w, info.recordName);
  WriteText(w, info.familyName);
  WriteText(w, info.text4);
  w.U32(info.sex);
  w.I64(info.startTime);
  w.I64(info.importTime);
  w.U8(info.option);
  w.U32(info.channelCount);
  w.I64(info.durationSeconds);
  w.U32(info.analysisStatus);
  w.U32(info.flags);
  return block;
}

void WriteRecordArchive(const ArchiveSummaryFields& info, const std::u16string& path,
                        ZPKArc::ZPKArcCompressor& compressor) {
  const int fd = os::OpenRegularFile(os::ToUtf8(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  FileStream stream(fd);
  compressor.CompressToStream(stream);

  uint64_t dataLength = 0;
  // Seeking to the end yields the length of the compressed data and also puts the summary right
  // behind it, wherever the compressor left the position.
  if (const xml::HResult hr = stream.Seek(0, 2, &dataLength); hr != xml::kOk)
    throw ZPKArc::ZPKArcException(ZPKArc::FormatHResultMessage(u"Write archive summary", hr < 0 ? hr : arccore::kEFail));
  std::vector<uint8_t> trailer = NewTrailer();
  const std::vector<uint8_t> summary = BuildArchiveSummary(info);
  uint32_t flags = 0;
  if (!summary.empty()) {
    WriteChecked(stream, summary, u"Write archive summary");
    flags |= rqz::kFlagHasSummary;
  }
  os::StoreU32(trailer.data() + rqz::kTrailerFlags, flags);
  os::StoreU32(trailer.data() + rqz::kTrailerSummaryLength, static_cast<uint32_t>(summary.size()));
  // The total includes the trailer itself, so it equals the file length, and a file cut short or
  // extended later fails the check.
  os::StoreU64(trailer.data() + rqz::kTrailerTotalLength, dataLength + summary.size() + rqz::kTrailerSize);
  WriteChecked(stream, trailer, u"Write archive trailer");
}

bool CheckArchiveTrailer(const uint8_t* trailer, uint64_t fileLength) {
  if (!trailer) return false;
  const uint32_t key = os::LoadU32(trailer + rqz::kTrailerKey);
  return key == rqz::kTrailerConstant &&
         os::LoadU32(trailer + rqz::kTrailerCheck) == (os::LoadU32(trailer + rqz::kTrailerCheckKeyed) ^ key) &&
         os::LoadU64(trailer + rqz::kTrailerTotalLength) == fileLength;
}

bool IsRecordArchive(const std::u16string& path, std::u16string* fileName) {
  // A FIFO named like an archive is refused without waiting for a writer on it.
  const int fd = os::OpenRegularFile(os::ToUtf8(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Set for any file that could be opened, even if it proves not to be an archive.
  if (fileName) *fileName = ZPKArc::FileNamePart(path);
  const uint64_t length = ok ? static_cast<uint64_t>(st.st_size) : 0;
  uint8_t trailer[rqz::kTrailerSize];
  // The length test must come first, or the unsigned subtraction for the read offset would wrap on
  // a short file.
  ok = ok && length >= rqz::kTrailerSize &&
       ::pread(fd, trailer, sizeof trailer, static_cast<off_t>(length - rqz::kTrailerSize)) ==
           static_cast<ssize_t>(sizeof trailer) &&
       CheckArchiveTrailer(trailer, length);
  ::close(fd);
  return ok;
}

}  // namespace records
