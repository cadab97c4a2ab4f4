#include "card_session_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "card/acquisition_records.h"
#include "card/card_info_text.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/hookup_logic.h"
#include "card_state.h"
#include "card_volume_damage.h"
#include "core/file.h"
#include "fuzz_scratch.h"
#include "os/bytes.h"
#include "records/db/holter_record_manager.h"
#include "records/record_info.h"

namespace fuzzsession {
namespace {

// Drive E: as the card scan sees it: a removable drive of the drive map.
class CardDrive final : public card::IDriveTableSource {
public:
    bool readOnly = false;
    std::vector<os::DriveEntry> Drives() const override {
        os::DriveEntry d;
        d.letter = u'E';
        d.volumeDevice = "/dev/null";  // the card library finds the card through the drive map
        d.removable = true;
        d.mapped = true;
        d.readOnly = readOnly;
        return {d};
    }
};

std::u16string Text(std::span<const uint8_t> part) {
    std::u16string text(part.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(part[2 * i] | part[2 * i + 1] << 8);
    return text;
}

// The queries of the reading command and the patient page on a card just found.
void Query(card::CardSession& s) {
    s.CheckControlHeader();
    s.GetRecordedLength();
    int32_t value = 0;
    s.GetState(value);
    s.GetParameterFlags();
    s.GetFileVer(value);
    s.HasPacemakerDetection();
    uint16_t type = 0;
    s.GetRecorderType(type);
    s.GetCardFamily(value);
    // A length of any size is a duration of its own, never a negative one.
    if (s.GetRecordedDuration() < 0) std::abort();
    s.VolumeDamage();
    card::CardRecord record{};
    s.ReadLogRecord(record.data());
    s.CopyCardInfoRecord(record.data());
}

// The kind a card reads back after `kind` was written: an area card holds its three lengths
// only, and any other kind (the long recording an initialisation gives a card whose recorder
// type reads 3) as 24 hours.
int32_t KindAsStored(const card::CardSession& s, int32_t kind) {
    return s.IsAreaCard() && kind != card::kKindArea48h && kind != card::kKindArea168h ? card::kKindArea24h : kind;
}

// The recording kinds the hookup dialog offers a card of the family.
int32_t KindFor(int32_t family, uint8_t pick) {
    switch (family) {
        case card::kFamilyThreeChannel: return pick % 5;
        case card::kFamilyTwelveLead: return card::kKindTwelveLead24h + pick % 2;
        default: return card::kKindArea24h + pick % 3;
    }
}

// A hookup through the dialog's form, or an initialisation. What a preparation that reports
// success wrote is what the card reads afterwards: a recording not yet made, the kind written
// (as the card stores it) and the patient's name.
void Prepare(const uint8_t* h, std::span<const std::span<const uint8_t>> parts) {
    const uint8_t flags = h[0];
    card::CardSession s;
    if (!s.DetectCard()) return;
    // The card commands judge the volume before a hookup or an initialisation: an area card is
    // prepared in its raw area, which no write through the file system refuses. A card with
    // files goes on, for its writes refuse a damaged volume themselves.
    if (s.IsAreaCard() && !s.VolumeDamage().empty()) return;
    int32_t family = -1;
    if (!s.GetCardFamily(family)) return;
    const uint32_t misc = (flags & 0x20) ? card::kMiscFlagForcePacemaker : 0;
    bool ok;
    if (flags & 0x02) {
        card::HookupForm form;
        form.family = family;
        form.kind = KindFor(family, h[1]);
        form.pacemakerMode = (flags & 0x80) ? card::kPacemakerOn : card::kPacemakerOff;
        form.recorderTypeThree = h[1] & 0x80;
        form.splitNames = h[7] & 0x80;
        form.name = Text(parts[0]);
        form.firstName = form.name.substr(0, form.name.size() / 2);
        form.lastName = form.name.substr(form.name.size() / 2);
        form.patientNumber = Text(parts[1]);
        form.remarks = Text(parts[2]);
        form.sex = (h[7] & 3) % 3;
        form.ageUnit = (h[7] >> 2) & 3;
        form.recordTime = 1700000000 + int64_t{h[6]} * 3600;
        card::HookupData data;
        if (!card::BuildHookupData(form, data)) return;
        s.SetHookupData(data, misc);
        ok = card::WriteAllCardFiles(s);
    } else {
        ok = card::PrepareCardInit(s, misc);
    }
    if (!ok) return;
    const card::HookupData written = s.hookup;
    s.Close();

    card::CardSession again;
    int32_t state = -1;
    if (!again.DetectCard() || !again.GetState(state) || state != 0 || !card::ReadAllCardFile(again) ||
        again.hookup.settings.kind != KindAsStored(again, written.settings.kind))
        std::abort();
    // An area card whose record names a replacement id reads the patient from the record.
    card::CardRecord record{};
    const bool replaced = again.CopyCardInfoRecord(record.data()) && record[card::kInfoReplacementId] != 0;
    if (!replaced && again.hookup.patient.texts[card::kTextName] != written.patient.texts[card::kTextName])
        std::abort();
}

// The end of a reading: the card's error log into the record, then (when asked) the parts
// written as records, the counter raised and the card marked as read, or else only the mark.
// Saved records are whole records of the folder; records that could not all be saved leave
// none behind. True when the card was marked as read.
bool Finish(card::CardSession& s, const uint8_t* h, const std::filesystem::path& folder) {
    RecordInfo record;
    record.Reset(nullptr, h[4] ? h[4] : 3, 0);
    record.startTime = 1700000000;
    record.signal.startTime = record.startTime;
    card::LoadErrorLogForRecord(s, &record, os::LoadU16(h + 2), h[4], os::LoadU16(h + 5), u"fuzz");
    // The card's error log holds 16 entries.
    if (record.entries.size() > 16) std::abort();
    if (!(h[7] & 0x10)) return (h[0] & 0x08) && card::MarkCardRecordRead(s);

    card::CompletionRequest request;
    request.record = &record;
    request.folder = FromPath(folder) + u"/";
    request.recordName = u"H09010100000A";
    for (int i = 0; i <= (h[6] & 3); ++i)
        request.parts.push_back({u"H0901010000" + std::u16string(1, char16_t(u'A' + i)), request.folder,
                                 uint64_t{os::LoadU16(h + 2)} * 200 * (i + 1)});
    card::CardInfoToKeys(s.infoText, request.cardKeys);
    request.countAcquisition = h[7] & 0x20;
    if (h[0] & 0x08) request.markCardRead = [&s] { return card::MarkCardRecordRead(s); };
    request.cardToBeReadAgain = h[7] & 0x40;
    CHolterRecordManager list;
    list.SetFolder(request.folder);
    list.SetUseDatabase(false);
    const card::CompletionResult result = card::CompleteAcquisition(list, request);
    if (result.saved != !result.rifPaths.empty() || (result.cardMarked && !request.markCardRead)) std::abort();
    for (const std::u16string& rif : result.rifPaths) {
        RecordInfo saved;
        if (!saved.Load(rif)) std::abort();
    }
    if (!result.saved) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().extension() == ".rif") std::abort();
    }
    return result.cardMarked;
}

// Checks, once the input is done, that a card whose volume was damaged was not written.
class DamagedCardKept {
public:
    explicit DamagedCardKept(const std::string& image) : image_(image), bytes_(fuzzcard::DamagedVolumeBytes(image)) {}
    ~DamagedCardKept() {
        if (bytes_ && fuzzcard::BytesOfVolume(image_) != *bytes_) {
            std::fprintf(stderr, "card session: a card whose file system is damaged was written\n");
            std::abort();
        }
    }
    DamagedCardKept(const DamagedCardKept&) = delete;
    DamagedCardKept& operator=(const DamagedCardKept&) = delete;

private:
    std::string image_;
    std::optional<fuzzcard::VolumeBytes> bytes_;
};

}  // namespace

void Run(const uint8_t* h, std::span<const std::span<const uint8_t>> parts, const std::string& image) {
    static CardDrive drive;
    drive.readOnly = h[0] & 0x01;
    card::SetDriveTableSource(&drive);
    const std::filesystem::path folder = fuzz::Scratch() / "records";
    if (fuzz::Scratch().empty() || !fuzz::FreshFolder(folder) || !fuzz::WriteNewFile(folder / "RecInfo.ini", parts[3]))
        return;
    const DamagedCardKept kept(image);

    bool marked = false;
    {
        card::CardSession s;
        if (!s.DetectCard()) return;
        // An area card that also holds card files is read by its files only when asked.
        s.SwitchToFileCard(h[0] & 0x40);
        Query(s);
        card::ReadAllCardFile(s, h[0] & 0x10);
        card::ReadAcqCount(FromPath(folder));
        marked = Finish(s, h, folder);
    }
    if (marked) {
        // A card marked as read reads as read.
        card::CardSession s;
        int32_t state = -1;
        if (!s.DetectCard()) std::abort();
        s.SwitchToFileCard(h[0] & 0x40);
        if (!s.GetState(state) || state != 2) std::abort();
    }
    if (h[0] & 0x06) Prepare(h, parts);
}

}  // namespace fuzzsession
