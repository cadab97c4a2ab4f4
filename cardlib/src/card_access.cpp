/*
 * Opens a drive's files with the current write hook attached and turns volume and write failures
 * into log events. Damage takes precedence over a sector number in both WriteFailed and
 * MendCardVolume, because a refused write has no meaningful target.
 */
#include "card_access.h"

#include "library_state.h"

namespace plexmod {

std::unique_ptr<CardFiles> OpenCardFiles(uint32_t drive) {
    bool unusable = false;
    auto files = CardFiles::ForDrive(DriveLetter(drive), &unusable);
    if (unusable) ReportEvent(kEventUnsupportedFs, nullptr, nullptr);
    if (files)
        if (auto hook = CurrentCardWriteHook()) files->SetBeforeWrite(std::move(hook));
    return files;
}

bool WriteFailed(CardFiles& files, std::string_view name, uint64_t offset) {
    // A write refused because the volume is damaged says so, not where it was meant to go.
    if (auto damage = files.Damage()) {
        ReportVolumeDamage(*damage);
        return false;
    }
    // 0xFFFFFFFF is reported when the offset cannot be mapped to a sector.
    uint32_t sector = files.SectorOf(name, offset).value_or(0xFFFFFFFFu);
    ReportEvent(kEventSectorWrite, &sector, nullptr);
    return false;
}

void ReportVolumeDamage(const VolumeDamage& damage) {
    uint32_t kind = static_cast<uint32_t>(damage.kind), cluster = damage.cluster;
    ReportEvent(kEventVolumeDamaged, &kind, &cluster);
}

bool MendCardVolume(CardFiles& files) {
    uint32_t sector = 0;
    const VolumeMend mend = files.MendVolume(&sector);
    if (mend == VolumeMend::kWhole || mend == VolumeMend::kMended) return true;
    if (mend == VolumeMend::kLeft) {
        // If the volume was left alone but no damage is on record, the event still goes out, as
        // kUnreadable with cluster 0.
        ReportVolumeDamage(files.Damage().value_or(VolumeDamage{VolumeDamageKind::kUnreadable, 0}));
        return false;
    }
    ReportEvent(kEventSectorWrite, &sector, nullptr);
    return false;
}

}  // namespace plexmod
