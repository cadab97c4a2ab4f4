/*
 * Runs one of two card-file converters on a file held in memory. The input's leading bytes become
 * the fields of a conversion request, and what follows them is served through an in-memory file
 * source instead of a card. Both branches share the part names and the path prefix built
 * beforehand, so one loop at the end can delete the output whichever converter ran.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "card/aux_files.h"
#include "fuzz_scratch.h"
#include "card/motion_sector_format.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"

// The card files "HMHLTR01.XLD" and "HMMISC01.USD" converted into ".acc", ".beq" and ".pef".
// Header bytes: 0 motion rate, 1 part count (1-4), 2-3 part length in sectors, 4-5 key,
// 6-7 record limit, 8 milliseconds per sector; the rest is the card file (byte 9 bit 0 picks
// the event file instead of the motion file).
namespace {

class BytesCardFiles : public ICardFileSource {
public:
    BytesCardFiles(std::u16string name, const uint8_t* data, size_t size) : name_(std::move(name)), bytes_(data, data + size) {}
    // Any other name yields null, so a converter that asks for it sees a card without that file.
    std::unique_ptr<CFile> OpenCardFile(std::u16string_view name) override {
        if (name != name_) return nullptr;
        auto file = std::make_unique<CMemFileExt>();
        file->Attach(bytes_.data(), static_cast<uint32_t>(bytes_.size()), u"", u"x");
        return file;
    }

private:
    std::u16string name_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10 || size > 512 * 64) return 0;
    const std::filesystem::path& folder = fuzz::Scratch();
    if (folder.empty()) return 0;
    const uint16_t rate = data[0] % 64;
    const size_t parts = 1 + data[1] % 4;
    const uint16_t partSectors = os::LoadU16(data + 2);
    std::vector<std::u16string> names;
    for (size_t i = 0; i < parts; ++i) names.push_back(u"F" + std::u16string(1, char16_t(u'0' + i)));
    // Joining an empty component leaves a trailing separator, so a part name can be appended
    // directly.
    const std::u16string prefix = std::filesystem::path(folder / "").u16string();
    if (data[9] & 1) {
        BytesCardFiles files(kEventFileName, data + 10, size - 10);
        EventConversionRequest r;
        r.sourceKind = kAuxSourceFileCard;
        r.files = &files;
        r.key = os::LoadU16(data + 4);
        r.recordLimit = os::LoadU16(data + 6);
        r.msPerSector = data[8] * 17.5;
        r.pathPrefix = prefix;
        r.sectorsPerPart = partSectors;
        r.partNames = names;
        ConvertCardMiscFile(r);
    } else {
        BytesCardFiles files(card::motion_sector::kFileName, data + 10, size - 10);
        uint8_t log[512] = {};
        // The log record may claim up to two sectors more than the file holds: 1034 input bytes
        // leave 1024, two sectors, and a claim of 2 to 4.
        os::StoreU32(log + plexmod::logfile::kMotionSectors, static_cast<uint32_t>((size - 10) / 512 + data[8] % 3));
        os::StoreU16(log + plexmod::logfile::kMotionRate, rate);
        MotionConversionRequest r;
        r.sourceKind = kAuxSourceFileCard;
        r.files = &files;
        r.logRecord = log;
        // Rate 0 gives a length of 0 instead of a division by zero; rate 50 with 10 sectors gives
        // 22400 ms.
        r.partLengthMs = partSectors * (rate ? 112000.0 / rate : 0);
        r.pathPrefix = prefix;
        r.partNames = names;
        r.writeBeq = data[9] & 2;
        ConvertCardHolterFile(r);
    }
    for (const auto& name : names) DeleteAuxFiles(name, prefix);
    return 0;
}
