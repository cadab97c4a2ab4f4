// The acquisition watcher: workstations that share a record folder count their completed
// acquisitions in its "RecInfo.ini"; the watcher compares that count every 12 seconds with
// the value it last saw and, when another workstation added records, changes the
// notification-area icon and shows a balloon. The windows (tray icon, timer) are reached
// through the interfaces below; card_ui implements them on wx, tests with fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ProgramSettings;

namespace card {

inline constexpr uint32_t kAcqWatchTimerId = 55;
inline constexpr int kAcqWatchPeriodMs = 12000;
inline constexpr uint32_t kTrayIconNormal = 88;
inline constexpr uint32_t kTrayIconNewRecords = 272;
inline constexpr uint32_t kTrayMenuId = 126;
inline constexpr uint32_t kTrayCmdShowMainWindow = 40202;  // the menu's default item
inline constexpr uint32_t kTrayCmdMinimiseToTray = 40205;
inline constexpr uint32_t kTrayCmdExit = 57665;
inline constexpr uint32_t kNewRecordsStringId = 2150;
inline constexpr int kBalloonTimeoutSeconds = 10;
inline constexpr uint32_t kTrayRightButtonUp = 517;
inline constexpr char16_t kTrayTitle[] = u"Mirelta";

// Where the watch condition comes from: the misc settings' System "Flag" and the program
// settings' "MiscFlag".
struct AcqWatchFlags {
    uint32_t systemFlag = 0;
    uint32_t miscFlag = 0;
};

// System bit 0x4 with bit 0x1 or both 0x20 and 0x8000, and MiscFlag bit 0x40.
bool AcqWatchConditionHolds(const AcqWatchFlags& flags);

class IAcqWatchSource {
public:
    virtual ~IAcqWatchSource() = default;
    virtual AcqWatchFlags Flags() const = 0;
    virtual std::u16string RecordFolder() const = 0;
};

// The program's own source: the loaded settings and the record folder in use.
class SettingsAcqWatchSource : public IAcqWatchSource {
public:
    explicit SettingsAcqWatchSource(const ProgramSettings& settings) : settings_(settings) {}
    AcqWatchFlags Flags() const override;
    std::u16string RecordFolder() const override;

private:
    const ProgramSettings& settings_;
};

// The notification-area icon.
class IAcqTrayIcon {
public:
    virtual ~IAcqTrayIcon() = default;
    virtual void SetIcon(uint32_t iconId) = 0;
    // Hidden, the icon leaves the notification area but the object stays.
    virtual void Show(bool show) = 0;
    virtual void ShowBalloon(const std::u16string& title, const std::u16string& text, int timeoutSeconds) = 0;
    // The tray menu at the cursor; its commands go to the main window.
    virtual void ShowMenu() = 0;
};

class IAcqWatchPlatform {
public:
    virtual ~IAcqWatchPlatform() = default;
    // Null when the desktop has no notification area; that is no error.
    virtual std::unique_ptr<IAcqTrayIcon> CreateTrayIcon(uint32_t iconId, const std::u16string& tooltip,
                                                         uint32_t menuId, uint32_t defaultItem) = 0;
    // A repeating timer on the user-interface thread that runs AcqWatchTimerProc. The id it
    // runs under, or -1 when it could not be started.
    virtual int32_t StartTimer(uint32_t requestedId, int periodMs) = 0;
    virtual void StopTimer(int32_t id) = 0;
};

// One, owned by the main frame.
struct AcqWatcher {
    AcqWatcher(IAcqWatchSource& source, IAcqWatchPlatform& platform) : source(source), platform(platform) {}
    ~AcqWatcher();
    AcqWatcher(const AcqWatcher&) = delete;
    AcqWatcher& operator=(const AcqWatcher&) = delete;

    int32_t lastCount = 0;
    std::u16string folder;  // with a trailing separator
    int32_t timerId = -1;
    bool enabled = false;
    uint32_t iconId = kTrayIconNormal;
    std::unique_ptr<IAcqTrayIcon> tray;
    IAcqWatchSource& source;
    IAcqWatchPlatform& platform;
};

// The count in `folder` (0 for an empty folder or a missing file); the folder becomes the
// watched one.
int32_t ReadAcqCount(AcqWatcher& watcher, const std::u16string& folder);
// Starts or stops the watching as the condition says.
void UpdateAcqWatcher(AcqWatcher& watcher);
// The timer step, for the watcher the running timer belongs to.
void AcqWatchTimerProc();
// Stops the timer and deletes the tray icon.
void StopAcqWatcher(AcqWatcher& watcher);
void ShowTrayIcon(AcqWatcher& watcher, bool show);
// True when the notification was the tray's to handle (the right button released).
bool OnTrayIconNotify(AcqWatcher& watcher, uint32_t notification);
// Reads the count again and shows the normal icon (the record view, after the user looked).
void ResetAcqWatcherCount(AcqWatcher& watcher);

// The program's own completion raised the count of `folder` to `count`: the next step takes
// it as seen instead of announcing it. Safe from any thread.
void NoteOwnAcqCount(const std::u16string& folder, int32_t count);

}  // namespace card
