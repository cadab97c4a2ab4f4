/*
 * Moves hookup data, that is the patient file and the recording settings, between a CardSession
 * and the card. A file card is reached by drive letter; an area card needs the open device handle,
 * and its settings come from the session's cached information record. ReadAllCardFile picks the
 * path by card kind when reading. For preparing, PrepareCardInit builds default data, stores it
 * through SetHookupData and hands over to WriteAllCardFiles; StartCardInit and WriteCardFile send
 * the stored hookup to the card library, for file and area cards respectively.
 */
#include "card/card_preparation.h"

#include <cstring>

#include "card/card_session.h"
#include "card_file_access.h"
#include "card/pending_hookup.h"
#include "card_state.h"
#include "core/eventlog.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/text.h"
#include "plexmod_call.h"
#include "ui/res_string.h"

namespace card {
namespace {

namespace ord = plexmod::ord;

constexpr char kPatientFile[] = "HMPATR01.PTF";
constexpr int64_t kInitStartDelaySeconds = 300;
constexpr uint16_t kLongRecordingRecorder = 3;

uint16_t Crc16(const uint8_t* bytes, uint32_t length, uint16_t initial) {
    return CallCardLibrary<ord::CardCrc16>(uint16_t{0}, static_cast<const void*>(bytes), length, initial);
}

}  // namespace

// Built from the record's start time, battery bytes, serials and CRC, so the same recording
// always gives the same id.
void ReplacementPatientId(const uint8_t* r, std::array<uint8_t, kPatientIdBytes>& id) {
    std::memcpy(id.data(), r + kInfoStartTime, 8);
    const uint16_t sd = os::LoadU16(r + kInfoSdCardSerial);
    const uint16_t crc = os::LoadU16(r + kInfoCrc);
    const uint16_t recorder = os::LoadU16(r + kInfoRecorderSerial);
    // Bytes 0 to 7 hold the start time; the next two words each pack one CRC in the high half and
    // another plus a battery byte in the low half. The battery is added, not masked in, so it can
    // carry upward: c3 = 0xFFFF, c4 = 1 and battery 2 give 0x00020001. Changing this arithmetic
    // changes the ids of recordings already read.
    const uint32_t c3 = Crc16(r + kInfoStartTime, 8, sd), c4 = Crc16(r + kInfoCrc, 2, sd);
    const uint32_t c1 = Crc16(r + kInfoStartTime, 8, crc), c2 = Crc16(r + kInfoCrc, 2, recorder);
    os::StoreU32(id.data() + 8, r[kInfoEndBattery] + (c4 << 16) + c3);
    os::StoreU32(id.data() + 12, r[kInfoStartBattery] + (c2 << 16) + c1);
}

uint32_t BuildNumber() { return static_cast<uint32_t>(os::WToL(ui::LoadResStringCopy(kBuildNumberString))); }

// The pacemaker option is applied to the session's copy, so the caller's data stays as passed. The
// session's kind must be set first, because the option is given IsAreaCard.
void CardSession::SetHookupData(const HookupData& data, uint32_t miscFlag) {
    hookup = data;
    ApplyPacemakerOption(hookup, (miscFlag & kMiscFlagForcePacemaker) != 0, IsAreaCard());
}

bool CardSession::WriteFilePatientFile() {
    if (!HasDrive() || IsAreaCard()) return false;
    std::string bytes;
    // The patient data is encoded in full before the card is touched, so a failed encoding leaves
    // the existing file in place.
    if (!PatientFileToBytes(hookup.patient, kPatientFileName, bytes)) return false;
    return ReplaceCardFile(DriveLetter(), kPatientFile,
                           {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

bool CardSession::ReadFilePatientFile() {
    if (!HasDrive() || IsAreaCard()) return false;
    // Emptied first, so a file that can't be read doesn't leave the previous card's patient in the
    // session.
    hookup.patient.Reset();
    std::string bytes;
    return ReadCardFile(DriveLetter(), kPatientFile, bytes) &&
           PatientFileFromBytes(hookup.patient, bytes, kPatientFileName);
}

bool CardSession::WriteAreaPatientFile() {
    if (!HasDrive() || !IsAreaCard() || !HasValidHandle()) return false;
    std::string bytes;
    if (!PatientFileToBytes(hookup.patient, kPatientFileName, bytes)) return false;
    return CallCardLibrary<ord::CardAreaWriteDataBlob>(uint8_t{0}, intptr_t{device_},
                                                       static_cast<const std::string*>(&bytes), ImageFlag());
}

bool CardSession::ReadAreaPatientFile(bool readBlobDespiteReplacement) {
    if (!HasDrive() || !IsAreaCard() || !HasValidHandle()) return false;
    // With the replacement flag set, the patient id is derived from the record and the call
    // succeeds without reading the blob. With readBlobDespiteReplacement the blob is decoded into
    // the same hookup.patient afterwards, and a failed blob read returns false with the derived id
    // still there.
    if (record_ && (*record_)[kInfoReplacementId] != 0) {
        hookup.patient.Reset();
        ReplacementPatientId(record_->data(), hookup.patient.id);
        if (!readBlobDespiteReplacement) return true;
    }
    std::string bytes;
    if (!CallCardLibrary<ord::CardAreaReadDataBlob>(uint8_t{0}, intptr_t{device_}, &bytes, ImageFlag())) return false;
    return PatientFileFromBytes(hookup.patient, PatientBytesOfBlob(*this, std::move(bytes)), kPatientFileName);
}

bool CardSession::UpdateAreaTimeZone() {
    if (!HasDrive() || !IsAreaCard() || !HasValidHandle()) return false;
    return CallCardLibrary<ord::CardAreaUpdateTimeZone>(uint8_t{0}, intptr_t{device_}, ImageFlag());
}

bool CardSession::WriteConfigFile() {
    if (!HasDrive()) return false;
    const auto& s = hookup.settings;
    return CallCardLibrary<ord::CardWriteConfigFile>(uint8_t{0}, uint32_t{DriveLetter()}, s.kind, s.pacemakerMode,
                                                     s.speedCode);
}

bool CardSession::ReadConfigFile() {
    if (!HasDrive() || IsAreaCard()) return false;
    auto& s = hookup.settings;
    // Null is passed for two values not wanted here. Unlike ReadAreaSettings, this does not fill
    // leadValue.
    return CallCardLibrary<ord::CardReadConfigFile>(uint8_t{0}, uint32_t{DriveLetter()}, &s.kind, &s.pacemakerMode,
                                                    &s.speedCode, static_cast<int32_t*>(nullptr),
                                                    static_cast<int32_t*>(nullptr));
}

bool CardSession::ReadAreaSettings() {
    if (!HasDrive() || !IsAreaCard() || !record_) return false;
    auto& s = hookup.settings;
    return CallCardLibrary<ord::CardInfoGetRecordingSettings>(uint8_t{0}, static_cast<const uint8_t*>(record_->data()),
                                                              &s.kind, &s.pacemakerMode, &s.speedCode, &s.leadValue,
                                                              static_cast<int32_t*>(nullptr));
}

// Bits are tested independently, so one result can log several lines: 0x21 logs the CEC readback
// error and both HISTORY_LOG errors.
void LogCardWriteResult(uint32_t flags) {
    if (flags & 0x1) KernelErrorPrintf(u"WriteCardFile:CEC File Readback Error!");
    if (flags & 0x2) KernelErrorPrintf(u"WriteCardFile:CEC File Rewrited!");
    if (flags & 0x4) KernelErrorPrintf(u"WriteCardFile:LOG File Readback Error!");
    if (flags & 0x8) KernelErrorPrintf(u"WriteCardFile:LOG File Rewrited!");
    if (flags & 0x20) {
        KernelErrorPrintf(u"WriteCardFile:ZIZE Write HISTORY_LOG Error!");
        KernelErrorPrintf(u"WriteCardFile:ZIZE Write HISTORY_LOG_INFO Error!");
    }
}

bool StartCardInit(CardSession& session) {
    if (!session.HasDrive() || session.IsAreaCard()) return false;
    int32_t family = 0;
    if (!session.GetCardFamily(family)) return false;
    CardPrepareRequest request = MakeCardPrepareRequest(session.hookup, session.DriveLetter(), family, BuildNumber());
    const bool ok = CallCardLibrary<ord::CardPrepare>(uint8_t{0}, &request);
    // Logged before the result is returned, so the flags of a failed call are reported as well.
    LogCardWriteResult(request.resultFlags);
    return ok;
}

bool WriteCardFile(CardSession& session) {
    if (!session.HasDrive() || !session.IsAreaCard() || !session.HasValidHandle()) return false;
    CardAreaPrepareRequest request = MakeAreaPrepareRequest(session.hookup, BuildNumber());
    const bool ok = CallCardLibrary<ord::CardAreaPrepare>(uint8_t{0}, intptr_t{session.DeviceHandle()},
                                                          session.MutableRecord(), &request, session.ImageFlag());
    LogCardWriteResult(request.resultFlags);
    return ok;
}

bool WriteAllCardFiles(CardSession& session, int32_t* error) {
    // Cleared first so that the event handed back through error belongs to this write and not to
    // an earlier call. It is handed back on success too.
    ClearLastCardEvent();
    // The card's state changes only once the new patient is on the card, in a form the next
    // reading finishes or drops (pending_hookup.h): never a card ready to record with the
    // previous patient's file.
    const bool ok = WritePreparedCard(session);
    if (error) *error = LastCardEvent();
    return ok;
}

bool PrepareCardInit(CardSession& session, uint32_t miscFlag) {
    int32_t family = 0;
    if (!session.GetCardFamily(family)) return false;
    HookupData data;
    ResetHookupData(family, data);
    data.patient.recordTime = os::NowUnix() + kInitStartDelaySeconds;
    uint16_t type = 0;
    // A recorder type that can't be read is not an error here: the defaults from ResetHookupData
    // stay.
    if (session.GetRecorderType(type) && type == kLongRecordingRecorder) {
        data.settings.kind = kKindLongRecording;
        data.settings.speedCode = kSpeedReduced;
    }
    data.initialState = 0;
    data.longRecordingValue = 0;
    data.patientId.clear();
    session.SetHookupData(data, miscFlag);
    return WriteAllCardFiles(session);
}

// A patient file that can't be read is only logged and the read goes on, while settings that can't
// be read end the call before the card information is loaded.
bool ReadAllCardFile(CardSession& session, bool readBlobDespiteReplacement) {
    if (!session.HasDrive()) return false;
    // A hookup cut short is finished or dropped before the card is read.
    FinishInterruptedHookup(session);
    if (session.IsAreaCard()) {
        if (!session.ReadAreaPatientFile(readBlobDespiteReplacement))
            KernelErrorPrintf(u"ReadAllCardFile:Read ZIZE_PTF File Error!");
        if (!session.ReadAreaSettings()) return false;
        session.LoadAreaCardInfo();
    } else {
        if (!session.ReadFilePatientFile()) KernelErrorPrintf(u"ReadAllCardFile:Read PTF File Error!");
        if (!session.ReadConfigFile()) return false;
        session.LoadFileCardInfo();
    }
    return true;
}

}  // namespace card
