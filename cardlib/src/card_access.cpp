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
    uint32_t sector = files.SectorOf(name, offset).value_or(0xFFFFFFFFu);
    ReportEvent(kEventSectorWrite, &sector, nullptr);
    return false;
}

bool MendCardVolume(CardFiles& files) {
    uint32_t sector = 0;
    if (files.MendVolume(&sector) != VolumeMend::kFailed) return true;
    ReportEvent(kEventSectorWrite, &sector, nullptr);
    return false;
}

}  // namespace plexmod
