// The process-wide state beside the card sessions and the library's failure reports.
#include <atomic>
#include <mutex>

#include "card/card_session.h"
#include "card_state.h"
#include "core/eventlog.h"
#include "os/bytes.h"
#include "os/fat16_volume.h"
#include "os/format.h"
#include "os/text.h"

namespace card {
namespace {

// The serials of the card whose information record was read last, copied at reading: the
// callback may run on a reading thread while the session that read the record closes.
struct CurrentCard {
    // Guards the serials, known and lastDamage.
    std::mutex mutex;
    bool known = false;
    // Meaningful only while known is true; ClearCurrentCard leaves the old numbers in place.
    uint32_t sdCardSerial = 0, recorderSerial = 0;
};
CurrentCard& Current() {
    static CurrentCard c;
    return c;
}
// Holds the latest event code, 0 when there is none. It is atomic so that it can be read without
// the mutex.
std::atomic<int32_t> lastEvent{0};
std::u16string lastDamage;  // under Current().mutex

}  // namespace

// Copies both serials out under the lock, so the caller's record need not outlive the call.
void PublishCurrentCard(const uint8_t* record) {
    auto& c = Current();
    std::lock_guard lock(c.mutex);
    c.known = true;
    c.sdCardSerial = os::LoadU32(record + kInfoSdCardSerial);
    c.recorderSerial = os::LoadU32(record + kInfoRecorderSerial);
}

void ClearCurrentCard() {
    auto& c = Current();
    std::lock_guard lock(c.mutex);
    c.known = false;
}

void LogCurrentCardInfo() {
    auto& c = Current();
    // Both serials are copied under one lock, so they belong to the same card, and the log is
    // written after the lock is released.
    uint32_t sd, recorder;
    {
        std::lock_guard lock(c.mutex);
        if (!c.known) return;
        sd = c.sdCardSerial;
        recorder = c.recorderSerial;
    }
    KernelErrorPrintf(u"Current Card Info:CardSN=0x%08X,RecorderSN=0x%08X", sd, recorder);
}

std::u16string DamageText(const os::VolumeDamage& damage) {
    return os::Format(u"%s at cluster %u", os::FromUtf8(os::DamageName(damage.kind)), damage.cluster);
}

// The text is stored before the event code, so a thread that sees the code also finds the damage
// text in place.
void NoteCardVolumeDamaged(const std::u16string& damage) {
    {
        std::lock_guard lock(Current().mutex);
        lastDamage = damage;
    }
    lastEvent.store(kCardEventVolumeDamaged);
    KernelErrorPrintf(u"ErrorCode=0x%02X,Damaged FileSystem,%s", kCardEventVolumeDamaged, damage);
}

int32_t LastCardEvent() { return lastEvent.load(); }

// Returns a copy, since a reference would be read after the lock is gone.
std::u16string LastCardDamage() {
    std::lock_guard lock(Current().mutex);
    return lastDamage;
}
// Resets the code only; the last damage text stays readable.
void ClearLastCardEvent() { lastEvent.store(0); }

// Returns 1 for the codes it knows, even when a missing pointer leaves nothing to log, and 0 for
// other codes.
int CardErrorCallback(int32_t code, void* data, void* count) {
    switch (code) {
        case 1: case 2: case 16: case 17: case 18:
            if (data) {
                LogCurrentCardInfo();
                KernelErrorPrintf(u"ErrorCode=0x%02X,nSecotrId=0x%08X", code, os::LoadU32(static_cast<uint8_t*>(data)));
            }
            return 1;
        case 32: case 33:
            if (data && count) {
                LogCurrentCardInfo();
                // The count is read as one signed byte, so 0xFF is logged as -1.
                KernelErrorPrintf(u"ErrorCode=0x%02X,nSecotrId=0x%08X,cMax=%d", code,
                                  os::LoadU32(static_cast<uint8_t*>(data)),
                                  static_cast<int>(*static_cast<int8_t*>(count)));
            }
            return 1;
        case 48:
            lastEvent.store(48);
            KernelErrorPrintf(u"ErrorCode=0x%02X,Unsupported FileSystem", code);
            return 1;
        case kCardEventVolumeDamaged:
            if (data && count) {
                // For this code data points to the kind of damage and count to the cluster, unlike
                // the sector codes above.
                NoteCardVolumeDamaged(DamageText(os::VolumeDamage{
                    static_cast<os::VolumeDamageKind>(os::LoadU32(static_cast<uint8_t*>(data))),
                    os::LoadU32(static_cast<uint8_t*>(count))}));
            }
            return 1;
        default:
            return 0;
    }
}

}  // namespace card
