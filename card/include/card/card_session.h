// The one way the program reaches a recorder's card: finds it among the drives, tells its
// kind, opens an area card's device and reads its information record, and answers what the
// card commands ask. Every raw access is the card library's, reached by ordinal; the session
// only picks the library call by the card's kind. One code path serves a card in a reader and
// a card image served through the drive map.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card/card_info_text.h"
#include "card/hookup_data.h"
#include "os/drive_table.h"
#include "os/fat16_volume.h"

namespace card {

enum CardKind : int32_t {
    kNoCard = 0,
    kFileCard = 1,       // FAT volume with the card files
    kRawAreaCard = 2,    // card area in raw sectors of the whole card
    kAreaImageCard = 3,  // card area in the file "ZIZE.BIN" of the volume
};

inline constexpr size_t kCardRecordSize = 512;
using CardRecord = std::array<uint8_t, kCardRecordSize>;

// Codes of CheckControlHeader.
inline constexpr int32_t kControlHeaderNoCard = 0x2000;
inline constexpr int32_t kControlHeaderInvalid = 0x4000;

// One entry of the card's error log, as the record's error list keeps it.
struct CardErrorItem {
    int16_t code = 0;
    int32_t position = 0;  // -1 for none
};

// The drive table the volume scan walks, in letter order. Tests inject their own.
class IDriveTableSource {
public:
    virtual ~IDriveTableSource() = default;
    virtual std::vector<os::DriveEntry> Drives() const = 0;
};
// Null restores the system's table (os::ListDrives).
void SetDriveTableSource(const IDriveTableSource* source);

class CardSession {
public:
    CardSession();
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    void Close();
    bool DetectCard();
    bool OpenCardDevice();

    int32_t CheckControlHeader();
    bool SwitchToFileCard(bool apply);
    int32_t GetRecordedLength();
    bool GetState(int32_t& state);
    bool MarkRecordRead();
    // What keeps the card's volume from being written: damage no stopped write leaves (see
    // os::CardFiles::Damage), as a text for the event log; empty when there is none or the
    // volume cannot be judged (a mounted card, an area card).
    std::u16string VolumeDamage();
    uint32_t GetParameterFlags();
    bool GetFileVer(int32_t& value);
    bool HasPacemakerDetection();
    bool CopyCardInfoRecord(uint8_t* out512) const;
    bool ReadLogRecord(uint8_t* out512);
    bool GetRecorderType(uint16_t& type);
    bool GetCardFamily(int32_t& family);
    bool LoadErrorLog(double scale, std::vector<CardErrorItem>& list);
    int32_t GetRecordedDuration();

    // Preparation and card files of the session.
    void SetHookupData(const HookupData& data, uint32_t miscFlag);
    bool WriteFilePatientFile();
    bool ReadFilePatientFile();
    bool WriteAreaPatientFile();
    // With a record whose replacement-id flag is set, the patient file is rebuilt from the
    // record; `readBlobDespiteReplacement` reads the blob over it as well.
    bool ReadAreaPatientFile(bool readBlobDespiteReplacement = false);
    bool UpdateAreaTimeZone();
    bool WriteConfigFile();
    bool ReadConfigFile();
    bool ReadAreaSettings();

    // Card information texts.
    bool LoadAreaCardInfo();
    bool LoadFileCardInfo();

    bool HasDrive() const { return !drivePath.empty(); }
    char16_t DriveLetter() const { return drivePath.empty() ? 0 : drivePath[0]; }
    bool IsAreaCard() const { return kind == kRawAreaCard || kind == kAreaImageCard; }
    // The image flag the library's area calls take: the device holds the image file.
    uint8_t ImageFlag() const;
    bool HasValidHandle() const { return device_ >= 0; }
    int DeviceHandle() const { return device_; }
    // The device is the whole card although the kind is 3 (an unmounted image card served
    // through its whole disk): the area and the sample window lie at their raw places.
    bool DeviceIsWholeCard() const { return wholeCard_; }
    const CardRecord* Record() const { return record_.get(); }
    uint8_t* MutableRecord() { return record_ ? record_->data() : nullptr; }

    bool writeProtected = false;
    std::u16string drivePath;  // set through the scan; "E:/" (only the letter is used)
    HookupData hookup;
    CardInfoText infoText;
    int32_t kind = kNoCard;

private:
    void FreeRecord();
    bool OpenAreaDevice();

    int device_ = -1;
    bool wholeCard_ = false;
    std::unique_ptr<CardRecord> record_;
};

std::u16string FindCardVolume(CardSession& session);
bool ClassifyCardVolume(const std::u16string& path, CardSession& session);

// The library's failure reports, written to the kernel-error log: 1 for the codes it knows.
int CardErrorCallback(int32_t code, void* data, void* count);
void LogCurrentCardInfo();
// Event 64: the card's volume is damaged and was not written. The text names the damage.
inline constexpr int32_t kCardEventVolumeDamaged = 64;
std::u16string DamageText(const os::VolumeDamage& damage);
void NoteCardVolumeDamaged(const std::u16string& damage);
// The damage event 64 named last.
std::u16string LastCardDamage();
// The event log's line for a card left unwritten because its file system is damaged: the
// card's letter and device, and the damage.
void LogDamagedCardNotWritten(char16_t letter, const std::u16string& damage);
// The event the library last reported that the commands hand out (48: unsupported volume,
// 64: damaged volume).
int32_t LastCardEvent();
void ClearLastCardEvent();

// Closes the descriptor held in `handle` and sets it to -1; false when it held none.
bool CloseHandleAndClear(int& handle);

}  // namespace card
