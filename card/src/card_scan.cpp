// The volume scan: the first drive, in letter order, that may hold a card and that the card
// library recognises as one is the card.
#include <atomic>

#include "card/card_session.h"
#include "card_state.h"
#include "plexmod_call.h"

namespace card {
namespace {

class SystemDriveTable final : public IDriveTableSource {
public:
    std::vector<os::DriveEntry> Drives() const override { return os::ListDrives(); }
};

std::atomic<const IDriveTableSource*> injected{nullptr};
std::atomic<bool> scanWriteProtected{false};

const IDriveTableSource& Source() {
    static const SystemDriveTable system;
    const IDriveTableSource* s = injected.load();
    return s ? *s : system;
}

// Removable volumes, and every letter of the drive map (the user declared it a card drive).
// Fixed disks are never cards; remote volumes are not drives here.
bool MayHoldCard(const os::DriveEntry& d) { return d.removable || d.mapped; }

}  // namespace

void SetDriveTableSource(const IDriveTableSource* source) { injected.store(source); }

bool ScanWriteProtected() { return scanWriteProtected.load(); }

std::u16string FindCardVolume(CardSession& session) {
    scanWriteProtected.store(false);
    for (const auto& d : Source().Drives()) {
        if (!MayHoldCard(d)) continue;
        std::u16string path{d.letter, u':', u'/'};
        if (ClassifyCardVolume(path, session)) {
            scanWriteProtected.store(d.readOnly);
            return path;
        }
    }
    return {};
}

bool ClassifyCardVolume(const std::u16string& path, CardSession& session) {
    if (path.empty()) return false;
    const uint32_t drive = path[0];
    if (CallCardLibrary<plexmod::ord::CardIsRawCard>(uint8_t{0}, drive)) {
        session.kind = kRawAreaCard;
    } else if (CallCardLibrary<plexmod::ord::CardHasAllFiles>(uint8_t{0}, drive)) {
        session.kind = kFileCard;
    } else if (CallCardLibrary<plexmod::ord::CardIsImageCard>(uint8_t{0}, drive)) {
        session.kind = kAreaImageCard;
    } else {
        return false;
    }
    return true;
}

}  // namespace card
