#include "card/data_interface_manager.h"

#include <algorithm>

#include "core/debuglog.h"
#include "os/text.h"

namespace card {

CTQDataInterfaceManager::CTQDataInterfaceManager(DataInterfaceSettings& settings)
    : settings_(settings), delete_([](const GdtRecord& r) { return DeleteGdtRequest(r); }) {
    settings_.gdt.Reset(u"HT01", u"Holter01");
    settings_.flags = 0;
    settings_.hl7Address = 0x7F000001;
    settings_.hl7Port = 0;
}

void CTQDataInterfaceManager::SetServices(ITimerJobs* jobs, IGdtWindowState* window, IGdtRequestSink* view) {
    jobs_ = jobs;
    window_ = window;
    view_ = view;
}

void CTQDataInterfaceManager::UpdatePolling() {
    if (!jobs_) return;
    if (settings_.flags & DataInterfaceSettings::kGdtEnabled) jobs_->AddPeriodicJob(this);
    else jobs_->RemovePeriodicJob(this);
}

bool CTQDataInterfaceManager::OnHandedOverPath(uint32_t kind, const std::u16string& path) {
    if (!(settings_.flags & DataInterfaceSettings::kGdtEnabled)) {
        // The start's hold goes even so: left in place it would keep the polling held for
        // the whole run once the interface is switched on.
        if (kind == kPathFromStart) HoldPolling(false);
        return true;
    }
    if (kind == kPathFromOtherProcess) HoldPolling(true);
    if (settings_.gdt.flag & kModeCommandLine) ProcessGdtFile(path, false);
    HoldPolling(false);
    return true;
}

void CTQDataInterfaceManager::HoldPolling(bool hold) {
    std::lock_guard lock(holdMutex_);
    holdCount_ += hold ? 1 : -1;
    if (holdCount_ <= 0) {
        holdCount_ = 0;
        held_ = false;
    } else {
        held_ = true;
    }
}

bool CTQDataInterfaceManager::IsPollingHeld() const {
    std::lock_guard lock(holdMutex_);
    return held_;
}

int32_t CTQDataInterfaceManager::HoldCount() const {
    std::lock_guard lock(holdMutex_);
    return holdCount_;
}

void CTQDataInterfaceManager::OnTimer(int32_t) {
    // The view may run a modal loop from inside a step, and the frame's timer ticks on in it.
    if (running_) return;
    if (!(settings_.flags & DataInterfaceSettings::kGdtEnabled)) return;
    const uint32_t mode = settings_.gdt.flag;
    if (IsPollingHeld() && (mode & kModeCommandLine)) return;
    running_ = true;
    if (!pendingPath_.empty()) {
        const std::u16string path = std::move(pendingPath_);
        pendingPath_.clear();
        if (mode & kModeCommandLine) ProcessGdtFile(path, false);
    }
    ProcessGdtFile({}, !(mode & kModeOpenDialog));
    running_ = false;
}

bool CTQDataInterfaceManager::IsRemembered(const GdtFileIdentity& id) const {
    return std::find(undeletable_.begin(), undeletable_.end(), id) != undeletable_.end();
}

bool CTQDataInterfaceManager::IsComplete(const GdtRecord& record, std::optional<Seen>& slot) {
    if (record.Completeness() == GdtCompleteness::Complete) return true;
    // Without a length only a file that kept its size and time over one step counts as written.
    if (slot && slot->path == record.pathRead && slot->identity == record.identity) return true;
    slot = Seen{record.pathRead, record.identity};
    return false;
}

bool CTQDataInterfaceManager::ProcessGdtFile(const std::u16string& path, bool holdBack) {
    const bool handed = !path.empty();
    if (handed && !os::EndsWithNoCase(path, u".GDT")) return false;

    GdtRecord record;
    record.filePath = path;
    if (!ReadGdtFile(record, settings_.gdt)) {
        // A request still being written is looked at again at the next step.
        if (handed && record.Completeness() == GdtCompleteness::StillWriting) pendingPath_ = path;
        return false;
    }
    if (IsRemembered(record.identity)) return false;
    std::optional<Seen>& slot = handed ? handedSeen_ : polledSeen_;
    if (!IsComplete(record, slot)) {
        if (handed) pendingPath_ = path;
        return false;
    }

    if (!window_ || !view_ || !window_->IsRecordViewShown() || !window_->IsMainWindowEnabled() ||
        window_->IsMainWindowMinimised())
        return false;
    if (record.recordType == "6311" || holdBack || !record.IsAcceptedType() || record.pathRead.empty())
        return false;

    if (!view_->OnGdtFile(record)) return false;
    slot.reset();
    if (!delete_(record)) {
        undeletable_.push_back(record.identity);
        DebugPrintf(u"GDT request could not be deleted and is not taken again until it changes: %s\n",
                    record.pathRead);
    }
    return true;
}

}  // namespace card
