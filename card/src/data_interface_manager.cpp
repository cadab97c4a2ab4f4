#include "card/data_interface_manager.h"

#include <algorithm>

#include "core/debuglog.h"
#include "core/eventlog.h"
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
    // Requests that a deletion killed part-way left moved aside go at the first look after
    // the start, once the request under their name has been handled.
    if (!leftoversSwept_) {
        leftoversSwept_ = true;
        std::u16string request;
        GdtFilePath(settings_.gdt, request);
        if (const size_t slash = request.rfind(u'/'); slash != std::u16string::npos)
            RemoveTakenGdtLeftovers(request.substr(0, slash + 1), true);
    }
    running_ = false;
}

bool CTQDataInterfaceManager::IsRemembered(const GdtRecord& record) const {
    return std::any_of(leftAlone_.begin(), leftAlone_.end(), [&record](const Seen& s) {
        return s.path == record.pathRead && s.identity == record.identity;
    });
}

void CTQDataInterfaceManager::Remember(const GdtRecord& record) {
    // A few are enough: the configured request and the last paths handed over.
    constexpr size_t kRemembered = 32;
    std::erase_if(leftAlone_, [&record](const Seen& s) { return s.path == record.pathRead; });
    if (leftAlone_.size() >= kRemembered) leftAlone_.erase(leftAlone_.begin());
    leftAlone_.push_back(Seen{record.pathRead, record.identity});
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
        // Refused, and said so once: left silent, it would lie in the folder unanswered.
        if (record.failure == GdtReadFailure::TooLarge && !IsRemembered(record)) {
            Remember(record);
            EvtLogPrintf(u"GDT request refused, larger than %d bytes: %s", static_cast<int>(kGdtMaxFileSize),
                         record.pathRead);
        }
        // A request still being written is looked at again at the next step.
        if (handed && record.failure == GdtReadFailure::StillWriting) pendingPath_ = path;
        return false;
    }
    if (IsRemembered(record)) return false;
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

    const GdtRequestFate fate = view_->OnGdtFile(record);
    slot.reset();
    switch (fate) {
        case GdtRequestFate::Dropped:
            if (!delete_(record)) {
                Remember(record);
                DebugPrintf(u"GDT request could not be deleted and is not taken again until it changes: %s\n",
                            record.pathRead);
            }
            return true;
        case GdtRequestFate::Taken:
            // The dialog removed what it read. One still there as it was was not read (the
            // dialog could not get that far) or could not be removed; either way it is not
            // handed over again until the sender changes it.
            if (IsGdtRequestUnchanged(record)) Remember(record);
            return true;
        case GdtRequestFate::Kept:
            Remember(record);
            DebugPrintf(u"GDT request left in place, not taken again until it changes: %s\n", record.pathRead);
            return false;
        case GdtRequestFate::Changed:
            // Read again whole at the next step and handed over then, once it is complete.
            if (handed) pendingPath_ = path;
            return false;
    }
    return false;
}

}  // namespace card
