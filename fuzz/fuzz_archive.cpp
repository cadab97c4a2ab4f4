// Archive reading: the first byte picks the format (7z, zip, rar, tar), the rest is the
// archive. Items are listed and extracted into memory; the record-archive trailer check
// runs on the whole input.
#include <cstdint>
#include <memory>

#include "core/xml/memory_stream.h"
#include "fuzz_archive_library.h"
#include "records/archive/arc_extractor.h"
#include "records/archive/record_archive.h"

namespace {

class ToMemory : public ZPKArc::ZPKCallbackInterface {
 public:
  std::shared_ptr<xml::IStream> GetOutStream(const std::u16string&, uint32_t) override {
    return std::make_shared<MemoryStream>(0, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 48) records::CheckArchiveTrailer(data + size - 48, size);
  if (size < 1) return 0;
  const int32_t format = 1 + data[0] % 4;
  ToMemory sink;
  ZPKArc::ZPKArcExtractor extractor(fuzz::ArchiveLibrary());
  extractor.callback = &sink;
  extractor.sizeLimit = 1u << 24;
  try {
    if (!extractor.OpenStream(std::make_shared<MemoryStream>(static_cast<uint32_t>(size - 1), data + 1), format))
      return 0;
    std::u16string path;
    for (uint32_t i = 0; i < extractor.GetItemCount(); ++i) extractor.GetItemPath(i, path);
    extractor.ExtractAll(u"");
  } catch (const ZPKArc::ZPKArcException&) {
  }
  return 0;
}
