// A record archive dropped on the record list or picked in the archive manager, imported
// into the record folder as the import job does it. Byte 0: bit 0 gives the archive the
// record-archive trailer (so the fuzzer gets past the check behind it), bits 1-2 the answer
// to the question whether to replace a record the folder has; the rest is the 7z archive.
// Whatever the archive holds, nothing is written beside the record folder, and the folder
// holds plain files and folders only, and no staging folder once the job is done.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/file.h"
#include "fuzz_archive_library.h"
#include "fuzz_scratch.h"
#include "os/bytes.h"
#include "records/archive/archive_jobs.h"
#include "records/archive/record_archive_format.h"

namespace fs = std::filesystem;

namespace {

class Host : public records::IArchiveJobHost {
 public:
  explicit Host(int answer) : answer_(answer) {}
  int Ask(uint32_t, const std::u16string&) override { return answer_; }
  void SetTitle(const std::u16string&) override {}
  void PostProgress(float, const std::u16string&) override {}
  void Hide() override {}

 private:
  int answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20) || fuzz::Scratch().empty()) return 0;
  namespace rqz = records::rqz;
  const fs::path base = fuzz::Scratch() / "import", records = base / "records", archive = base / "H.rqz";
  std::error_code ec;
  if (!fuzz::FreshFolder(base) || !fs::create_directory(records, ec) ||
      !fuzz::WriteNewFile(records / "H09010100000A.rif", "old"))
    return 0;

  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) {
    uint8_t trailer[rqz::kTrailerSize] = {};
    os::StoreU64(trailer + rqz::kTrailerTotalLength, bytes.size() + rqz::kTrailerSize);
    os::StoreU32(trailer + rqz::kTrailerCheckKeyed, 0x12345678u ^ rqz::kTrailerConstant);
    os::StoreU32(trailer + rqz::kTrailerCheck, 0x12345678u);
    os::StoreU32(trailer + rqz::kTrailerKey, rqz::kTrailerConstant);
    bytes.insert(bytes.end(), trailer, trailer + rqz::kTrailerSize);
  }
  if (!fuzz::WriteNewFile(archive, bytes)) return 0;

  constexpr int kAnswers[] = {records::kAnswerYes, records::kAnswerNo, records::kAnswerCancel, records::kAnswerYes};
  Host host(kAnswers[(data[0] >> 1) & 3]);
  records::CArchiveJob job(host);
  ZPKArc::ZPKArcExtractor extractor(fuzz::ArchiveLibrary());
  extractor.sizeLimit = 1u << 24;
  std::set<std::u16string> imported;
  job.RunImport(extractor, FromPath(records) + u"/", {FromPath(archive)}, &imported);

  for (const auto& e : fs::directory_iterator(base, ec))
    if (e.path() != records && e.path() != archive) std::abort();
  for (auto it = fs::recursive_directory_iterator(records, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink() || !(it->is_regular_file() || it->is_directory())) std::abort();
    if (it.depth() == 0 && it->is_directory() && it->path().filename().string().rfind(".stage-", 0) == 0) std::abort();
  }
  return 0;
}
