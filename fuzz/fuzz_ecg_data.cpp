// A record's ".dat" as the program maps it: bytes 0-11 the record's description (lead-set
// format, channel count, bits per sample, each 32 bits), the rest the file. The file is
// opened by the program's own reader (placed in its reserved range) and by a plain one; the
// view must show the whole file, and the layout's sample count never reads past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "ecg/data_reader.h"
#include "fuzz_scratch.h"
#include "os/bytes.h"
#include "records/record_info.h"

namespace {

void CheckLayout(const DataLayout& layout, uint64_t bytes) {
    const int64_t n = layout.SampleCount();
    if (n < -1) std::abort();
    if (n < 0) return;
    // In 64 bits: the description's fields are any 32-bit values.
    const int64_t bits = layout.BitsPerSample(), channels = layout.ChannelCount();
    const int64_t perValue = layout.Format() == 1 ? 8 * ((bits + 7) / 8) : channels * (bits == 8 ? 1 : 2);
    if (perValue <= 0 || static_cast<uint64_t>(n) > bytes / static_cast<uint64_t>(perValue)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12 || size > (1u << 20)) return 0;
    RecordSignalInfo info;
    info.leadSetFormat = os::LoadU32(data);
    info.channelCount = os::LoadU32(data + 4);
    info.bitsPerSample = os::LoadU32(data + 8);
    const std::filesystem::path file = fuzz::WriteScratchFile("record.dat", data + 12, size - 12);
    if (file.empty()) return 0;
    const uint64_t bytes = size - 12;

    CECGDataReader plain(false);
    for (CECGDataReader* reader : {&GetECGDataReader(), &plain}) {
        const bool open = reader->Open(FromPath(file));
        if (open != (bytes > 0) || (open && (reader->ViewSize() != bytes || reader->GetFileSize() != bytes ||
                                             std::memcmp(reader->View(), data + 12, bytes) != 0)))
            std::abort();
        DataLayout layout;
        layout.SetFromSignalInfo(static_cast<int64_t>(reader->ViewSize()), info, 0);
        CheckLayout(layout, reader->ViewSize());
        layout.Set(static_cast<int64_t>(bytes), static_cast<int32_t>(info.leadSetFormat), 0,
                   static_cast<int32_t>(info.channelCount), static_cast<int32_t>(info.bitsPerSample));
        CheckLayout(layout, bytes);
        reader->Close();
    }
    return 0;
}
