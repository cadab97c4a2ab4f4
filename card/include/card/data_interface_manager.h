// The data interfaces to practice software: the GDT settings in use, the stored HL7 endpoint,
// and the polling for request files, which hands an accepted request to the record view.
// Requests come from other programs, possibly while they are still writing them, and a path
// handed over by another process is outside input: a request is handed over only once it is
// complete, and only a ".GDT" request that was read is ever deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "card/gdt_record.h"
#include "core/timer_jobs.h"
#include "settings/settings_records.h"

namespace card {

// What the manager must know of the windows before a request may open a dialog.
class IGdtWindowState {
public:
    virtual ~IGdtWindowState() = default;
    virtual bool IsRecordViewShown() const = 0;
    // False while a modal dialog runs.
    virtual bool IsMainWindowEnabled() const = 0;
    virtual bool IsMainWindowMinimised() const = 0;
};

// What became of a request the record view was handed.
enum class GdtRequestFate {
    Taken,    // a card dialog read it, and removed it as it did
    Dropped,  // the user gave it up (no card plugged in): the manager removes it
    Kept,     // nothing read it (a right missing, a card that cannot be written, a question
              // answered no): it stays in its folder
    Changed,  // the dialog found it changed since the manager read it (or being written to):
              // no dialog showed, and the next step looks at it again
};

// The record view's side of a hand-over.
class IGdtRequestSink {
public:
    virtual ~IGdtRequestSink() = default;
    virtual GdtRequestFate OnGdtFile(const GdtRecord& request) = 0;
};

class CTQDataInterfaceManager : public ITimerEvent {
public:
    static constexpr int32_t kPeriodSeconds = 2;
    static constexpr uint32_t kModeCommandLine = 0x1;
    static constexpr uint32_t kModeOpenDialog = 0x4;

    using Deleter = std::function<bool(const GdtRecord&)>;

    // Resets `settings` to the program's GDT ids, the endpoint 127.0.0.1:0 and no interface.
    explicit CTQDataInterfaceManager(DataInterfaceSettings& settings);

    void SetServices(ITimerJobs* jobs, IGdtWindowState* window, IGdtRequestSink* view);
    // Tests put a failing deletion in place of DeleteGdtRequest (for a dropped request).
    void SetDeleter(Deleter deleter) { delete_ = std::move(deleter); }

    void OnTimer(int32_t seconds) override;
    int32_t GetPeriod() const override { return kPeriodSeconds; }

    // `path` empty: the request file the settings name. A path from outside (command line,
    // another process) must name a regular file ending in ".GDT". True when the view took
    // the request or the user dropped it. A request the view kept, or that a dialog was
    // handed but left in place, is not handed over again until the file changes.
    bool ProcessGdtFile(const std::u16string& path, bool holdBack);
    // A GDT path the main window received: kind 2 from another process (the polling is held
    // while it is processed), kind 3 from the program's own start, whose command-line pass
    // took the hold this releases. Taken only with the GDT interface on and mode bit 0 set.
    // Always answered TRUE.
    static constexpr uint32_t kPathFromOtherProcess = 2, kPathFromStart = 3;
    bool OnHandedOverPath(uint32_t kind, const std::u16string& path);
    // Registers or removes the polling job as the GDT flag says.
    void UpdatePolling();
    void HoldPolling(bool hold);

    bool IsPollingHeld() const;
    int32_t HoldCount() const;
    DataInterfaceSettings& Settings() { return settings_; }

private:
    struct Seen {
        std::u16string path;
        GdtFileIdentity identity;
    };
    bool IsRemembered(const GdtRecord& record) const;
    void Remember(const GdtRecord& record);
    // Complete by its 8100, or unchanged since the previous step in `slot`.
    bool IsComplete(const GdtRecord& record, std::optional<Seen>& slot);

    DataInterfaceSettings& settings_;
    ITimerJobs* jobs_ = nullptr;
    IGdtWindowState* window_ = nullptr;
    IGdtRequestSink* view_ = nullptr;
    Deleter delete_;

    mutable std::mutex holdMutex_;
    int32_t holdCount_ = 0;
    bool held_ = false;
    bool running_ = false;
    bool leftoversSwept_ = false;

    std::optional<Seen> polledSeen_, handedSeen_;
    // A handed-over request whose completeness the next step decides.
    std::u16string pendingPath_;
    // Files left in place that are not looked at again while they stay as they are.
    std::vector<Seen> leftAlone_;
};

// The program's one manager, over the program's DataInterfaceSettings; null before the
// start-up sequence built it and after the shutdown sequence destroyed it.
CTQDataInterfaceManager* GetDataInterfaceManager();

// Adds the manager and the hookup field table to the start-up sequence at their stages and
// lets the settings' UpdatePolling reach the manager. The program calls it once, before
// RunStartupSequence: registration objects in a static library would be dropped by the linker.
void RegisterDataInterfaceStartup();

}  // namespace card
