/*
 * Finds a card, opens it and answers questions about it. DetectCard empties the session, lets the
 * volume scan set path and kind, and for an area card goes on to OpenCardDevice, which opens a
 * descriptor and caches the information record. Later queries split on the kind: a file card is
 * asked by drive letter, an area card mostly through the cached record or the descriptor. Kind,
 * path, descriptor, wholeCard_ and record describe one card together, so Close resets them as a
 * set.
 */
#include "card/card_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "card_file_access.h"
#include "card_state.h"
#include "core/osclass.h"
#include "os/bytes.h"
#include "os/raw_device.h"
#include "plexmod_call.h"

namespace card {
namespace {

namespace ord = plexmod::ord;

// ZIZE.BIN of an image card: the file holds the area from this raw sector on.
constexpr uint32_t kImageFileFirstRawSector = 0x1CE000;
constexpr uint64_t kImageFileWindowEnd = 0x3F000000;
constexpr char kImageFileName[] = "ZIZE.BIN";

void InstalledCallback(int32_t code, void* data, void* count) { CardErrorCallback(code, data, count); }

// The session constructor calls this each time, but the callback is installed once per process;
// call_once also makes sessions constructed at the same time on other threads wait until it is in
// place.
void InstallCallbackOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        CallCardLibrary<ord::CardSetLogCallback>(CardLogCallback{}, &InstalledCallback);
    });
}

void NotifyMonitor(bool ending) {
    if (GetOsClass() >= kOsClassVistaOrLater) CallCardLibrary<ord::CardNotifyMonitor>(uint8_t{0}, uint8_t{ending});
}

// Opens a device or image for reading and writing: unbuffered on block devices.
int OpenReadWrite(const std::string& path) {
    auto dev = os::RawDevice::Open(path, true);
    // Release gives the descriptor to the caller, who must close it; -1 is what
    // CloseHandleAndClear takes as nothing open.
    return dev ? dev->Release() : -1;
}

}  // namespace

// The handle is set to -1 so that a repeated call does nothing. Closing the same number twice
// could close an unrelated file that has been given it since.
bool CloseHandleAndClear(int& handle) {
    if (handle < 0) return false;
    ::close(handle);
    handle = -1;
    return true;
}

CardSession::CardSession() {
    hookup.settings.kind = kKindArea24h;
    hookup.patient.Reset();
    NotifyMonitor(false);
    InstallCallbackOnce();
}

CardSession::~CardSession() {
    NotifyMonitor(true);
    FreeRecord();
    CloseHandleAndClear(device_);
}

void CardSession::FreeRecord() {
    record_.reset();
    ClearCurrentCard();
}

// hookup is left alone, so patient and settings outlive the card; a caller that wants them empty
// must reset them itself.
void CardSession::Close() {
    writeProtected = false;
    drivePath.clear();
    kind = kNoCard;
    CloseHandleAndClear(device_);
    wholeCard_ = false;
    FreeRecord();
}

// Tells the library whether the descriptor is the image file (1) or a device holding the area at
// its raw place (0). An image card opened through its whole device therefore gives 0, like a raw
// card, so wholeCard_ must be settled before a library call that takes this flag.
uint8_t CardSession::ImageFlag() const { return kind == kAreaImageCard && !wholeCard_ ? 1 : 0; }

bool CardSession::DetectCard() {
    Close();
    drivePath = FindCardVolume(*this);
    // Read straight after the scan, because the value is shared by all sessions and belongs to the
    // latest scan. If OpenCardDevice then fails, path and kind stay set, so SwitchToFileCard can
    // still be tried on the drive.
    writeProtected = ScanWriteProtected();
    if (drivePath.empty()) return false;
    if (IsAreaCard()) return OpenCardDevice();
    return true;
}

bool CardSession::OpenAreaDevice() {
    const char16_t letter = DriveLetter();
    // What went to the card through a mount must be there before it is read raw.
    SyncCardForRawAccess(letter);
    if (kind == kRawAreaCard) {
        int32_t number = -1;
        if (!CallCardLibrary<ord::CardGetPhysicalDriveNumber>(uint8_t{0}, uint32_t{letter}, &number)) return false;
        auto path = os::PhysicalDrivePath(number);
        if (!path) return false;
        device_ = OpenReadWrite(*path);
        return device_ >= 0;
    }
    auto drive = os::FindDrive(letter);
    if (!drive) return false;
    if (!drive->mountDir.empty()) {
        device_ = OpenReadWrite((std::filesystem::path(drive->mountDir) / kImageFileName).string());
        return device_ >= 0;
    }
    // Not mounted: the file has no descriptor of its own, but laid out as the recorder lays it
    // (one run from its raw sector) it is the same bytes as the area at its raw places.
    auto whole = WholeCardHoldingImageFile(letter, kImageFileFirstRawSector, kImageFileWindowEnd);
    if (!whole) return false;
    device_ = OpenReadWrite(*whole);
    wholeCard_ = device_ >= 0;
    return wholeCard_;
}

bool CardSession::OpenCardDevice() {
    if (!IsAreaCard()) return false;
    FreeRecord();
    CloseHandleAndClear(device_);
    wholeCard_ = false;
    if (!OpenAreaDevice()) return false;
    record_ = std::make_unique<CardRecord>();
    if (!CallCardLibrary<ord::CardAreaReadInfo>(uint8_t{0}, intptr_t{device_}, record_->data(), ImageFlag()))
        return false;
    // Published only after the read has filled the record, so failure reports don't take serials
    // from an unread one.
    PublishCurrentCard(record_->data());
    return true;
}

int32_t CardSession::CheckControlHeader() {
    if (!HasDrive()) return kControlHeaderNoCard;
    return CallCardLibrary<ord::CardValidateControlHeader>(uint8_t{0}, uint32_t{DriveLetter()}) ? 0
                                                                                                : kControlHeaderInvalid;
}

bool CardSession::SwitchToFileCard(bool apply) {
    if (!HasDrive() || !IsAreaCard()) return false;
    const bool hasFiles = CallCardLibrary<ord::CardHasAllFiles>(uint8_t{0}, uint32_t{DriveLetter()}) != 0;
    if (hasFiles && apply) {
        // Close clears path and write protection, so both are kept across it, and the kind is set
        // after it for the same reason. From then on queries go by drive letter. Without apply,
        // the session is left unchanged.
        const std::u16string path = drivePath;
        const bool wp = writeProtected;
        Close();
        drivePath = path;
        writeProtected = wp;
        kind = kFileCard;
    }
    return hasFiles;
}

int32_t CardSession::GetRecordedLength() {
    if (!HasDrive()) return -1;
    if (IsAreaCard())
        return static_cast<int32_t>(CallCardLibrary<ord::CardInfoGetRecordedLength>(
            uint32_t{0}, static_cast<const uint8_t*>(record_ ? record_->data() : nullptr)));
    return static_cast<int32_t>(CallCardLibrary<ord::CardGetRecordedLength>(uint32_t{0}, uint32_t{DriveLetter()}));
}

bool CardSession::GetState(int32_t& state) {
    if (!HasDrive()) return false;
    if (IsAreaCard())
        return record_ && CallCardLibrary<ord::CardInfoGetState>(uint8_t{0}, static_cast<const uint8_t*>(record_->data()), &state);
    return CallCardLibrary<ord::CardGetLogState>(uint8_t{0}, uint32_t{DriveLetter()}, &state);
}

bool CardSession::MarkRecordRead() {
    if (!HasDrive()) return false;
    if (!IsAreaCard()) return CallCardLibrary<ord::CardSetLogState>(uint8_t{0}, uint32_t{DriveLetter()}, int32_t{2});
    // An image card's area lies in a file of its file system: a damaged one is not written.
    if (kind == kAreaImageCard && ImageCardVolumeDamaged(DriveLetter())) return false;
    // The state is set in the cached record, which is then written back whole. The damage check
    // comes before this, so a refused card leaves the cached record unchanged as well.
    if (!record_ || !CallCardLibrary<ord::CardInfoSetState>(uint8_t{0}, record_->data(), int32_t{2})) return false;
    return CallCardLibrary<ord::CardAreaWriteInfo>(uint8_t{0}, intptr_t{device_}, record_->data(), ImageFlag());
}

std::u16string CardSession::VolumeDamage() {
    if (!HasDrive()) return {};
    // Writes through a mount must be on the volume before it is judged raw.
    SyncCardForRawAccess(DriveLetter());
    auto damage = CardVolumeDamage(DriveLetter());
    return damage ? DamageText(*damage) : std::u16string();
}

uint32_t CardSession::GetParameterFlags() {
    if (!HasDrive()) return 0;
    if (IsAreaCard()) return CallCardLibrary<ord::CardAreaGetParameterFlags>(uint32_t{0}, intptr_t{device_}, ImageFlag());
    return CallCardLibrary<ord::CardGetParameterFlags>(uint32_t{0}, uint32_t{DriveLetter()});
}

bool CardSession::GetFileVer(int32_t& value) {
    if (!HasDrive()) return false;
    if (IsAreaCard())
        return record_ &&
               CallCardLibrary<ord::CardInfoGetFileVer>(uint8_t{0}, static_cast<const uint8_t*>(record_->data()), &value);
    return CallCardLibrary<ord::CardGetLogFileVer>(uint8_t{0}, uint32_t{DriveLetter()}, &value);
}

bool CardSession::HasPacemakerDetection() {
    if (IsAreaCard() && record_)
        return CallCardLibrary<ord::CardInfoHasPacemakerDetection>(uint32_t{0}, static_cast<const uint8_t*>(record_->data()));
    // Without an area record the answer comes from the session's settings, so for a file card
    // ReadConfigFile or SetHookupData must have filled them first.
    const int32_t mode = hookup.settings.pacemakerMode;
    return mode == 1 || mode == 2 || mode == kPacemakerAreaForced;
}

bool CardSession::CopyCardInfoRecord(uint8_t* out) const {
    if (!IsAreaCard() || !record_) return false;
    std::memcpy(out, record_->data(), kCardRecordSize);
    return true;
}

bool CardSession::ReadLogRecord(uint8_t* out) {
    if (!HasDrive() || IsAreaCard()) return false;
    return CallCardLibrary<ord::CardReadLogRecord>(uint8_t{0}, uint32_t{DriveLetter()}, out);
}

bool CardSession::GetRecorderType(uint16_t& type) {
    if (!HasDrive()) return false;
    if (IsAreaCard()) {
        if (!record_) {
            type = '0';
            return false;
        }
        return CallCardLibrary<ord::CardInfoGetRecorderType>(uint8_t{0}, uint32_t{0}, &type,
                                                             static_cast<const uint8_t*>(record_->data()));
    }
    return CallCardLibrary<ord::CardGetRecorderType>(uint8_t{0}, uint32_t{DriveLetter()}, &type);
}

bool CardSession::GetCardFamily(int32_t& family) {
    family = -1;
    if (!HasDrive()) return false;
    if (IsAreaCard()) {
        family = kFamilyArea;
        return true;
    }
    if (kind != kFileCard) return false;
    uint8_t twelve = 0;
    if (!CallCardLibrary<ord::CardIsTwelveLeadCard>(uint8_t{0}, uint32_t{DriveLetter()}, &twelve)) return false;
    family = twelve ? kFamilyTwelveLead : kFamilyThreeChannel;
    return true;
}

bool CardSession::LoadErrorLog(double scale, std::vector<CardErrorItem>& list) {
    if (!HasDrive()) return false;
    CardErrorEntry entries[16] = {};
    // Goes in as the capacity of entries and is set by the library; the loop still checks 16, so a
    // larger count can't read past the array. Items are appended to list, which is not cleared.
    uint32_t count = 16;
    bool ok;
    if (IsAreaCard())
        ok = record_ && CallCardLibrary<ord::CardInfoGetErrorLog>(uint8_t{0}, static_cast<const uint8_t*>(record_->data()),
                                                                  entries, &count);
    else
        ok = CallCardLibrary<ord::CardGetErrorLog>(uint8_t{0}, uint32_t{DriveLetter()}, entries, &count);
    if (!ok) return false;
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        CardErrorItem item;
        item.code = entries[i].code;
        const uint32_t position = os::LoadU32(entries[i].position);
        if (position == 0xFFFFFFFFu) {
            item.position = -1;
        } else {
            // Saturated: a scale that takes the time past 32 bits must not wrap to a small one.
            const double t = std::trunc(static_cast<double>(position) * scale);
            // The comparison t == t fails only for NaN, which becomes 0, as converting it to an
            // integer would be undefined. Position 4000 at scale 0.5 gives 2000; position
            // 3000000000 at scale 1 gives INT32_MAX.
            item.position = !(t == t) ? 0 : t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN
                                                                                                 : static_cast<int32_t>(t);
        }
        list.push_back(item);
    }
    return true;
}

int32_t CardSession::GetRecordedDuration() {
    const int32_t length = GetRecordedLength();
    if (length <= 0) return 0;
    if (kind == kFileCard) {
        int32_t format = 0;
        if (!GetFileVer(format)) format = 0;
        int32_t family = 0;
        if (!GetCardFamily(family)) return 0;
        // The factor depends on family and format, and the divisor is a fixed 200. Length 1000 on
        // a three-channel card gives 560 with format 3 and 425 otherwise; on a twelve-lead card it
        // gives 195 with format 33 and 155 otherwise. A format that can't be read counts as 0 and
        // takes the second figure.
        const int64_t samples = family == kFamilyThreeChannel ? (format == 3 ? 112 : 85) : (format == 33 ? 39 : 31);
        // The product is taken in 64 bits: 20000000 * 112 is already past the signed 32-bit range.
        return static_cast<int32_t>(int64_t{length} * samples / 200);
    }
    if (IsAreaCard() && record_) {
        const uint8_t lead = (*record_)[kInfoLeadValue];
        // Lead value 1 takes 320, values above 3 take 41, and 0, 2 and 3 take 110. The divisor is
        // the record's own rate here: length 1000, lead value 2 and rate 250 give 440.
        const int64_t samples = lead == 1 ? 320 : lead > 3 ? 41 : 110;
        const uint16_t rate = os::LoadU16(record_->data() + kInfoSampleRate);
        if (rate == 0) return 0;
        return static_cast<int32_t>(int64_t{length} * samples / rate);
    }
    return 0;
}

}  // namespace card
