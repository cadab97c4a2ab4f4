/*
 * Announces recordings that appear in the record folder by polling a count. UpdateAcqWatcher
 * starts or stops the timer as the settings flags change, and each AcqWatchTimerProc compares the
 * folder's current count with lastCount, then changes the icon and shows a balloon. The timer step
 * reaches its watcher through one file-level pointer, so the watcher whose timing was switched on
 * last is served. A completion by the program itself leaves its count with NoteOwnAcqCount, and
 * the next timer step takes that count as the new base in silence.
 */
#include "card/acq_watcher.h"

#include <mutex>

#include "card/acquisition_records.h"
#include "os/text.h"
#include "records/record_files.h"
#include "settings/program_settings.h"
#include "ui/res_string.h"

namespace card {

namespace {

// The timer step has no context of its own: it works on the watcher whose timer runs.
AcqWatcher* g_timerWatcher = nullptr;

// One note at a time, shared behind the mutex; a count of -1 means there is none.
struct OwnCount {
    std::mutex mutex;
    std::u16string folder;
    int32_t count = -1;
};

OwnCount& OwnCountSlot() {
    static OwnCount slot;
    return slot;
}

std::u16string WithSeparator(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder.push_back(u'/');
    return folder;
}

// True when the program's own completion produced `count` in `folder`; the note is used up.
bool TakeOwnCount(const std::u16string& folder, int32_t count) {
    auto& slot = OwnCountSlot();
    std::lock_guard lock(slot.mutex);
    if (slot.count < 0 || !os::EqualsNoCase(slot.folder, folder)) return false;
    const bool own = slot.count == count;
    slot.count = -1;
    slot.folder.clear();
    return own;
}

// Without a tray iconId stays as it was too, so it keeps naming the icon ShowTrayIcon will create.
void SetIcon(AcqWatcher& w, uint32_t id) {
    if (!w.tray || w.iconId == id) return;
    w.iconId = id;
    w.tray->SetIcon(id);
}

}  // namespace

// Bit 0x4 is needed in any case, with either 0x1 or both 0x8000 and 0x20: 0x5 and 0x8024 pass,
// 0x8004 does not. The other flag word must have 0x40 as well.
bool AcqWatchConditionHolds(const AcqWatchFlags& f) {
    const bool system = (f.systemFlag & 0x4) && ((f.systemFlag & 0x1) || ((f.systemFlag & 0x8020) == 0x8020));
    return system && (f.miscFlag & 0x40);
}

AcqWatchFlags SettingsAcqWatchSource::Flags() const {
    return {settings_.misc ? settings_.misc->systemFlag : 0, settings_.other.miscFlag};
}

std::u16string SettingsAcqWatchSource::RecordFolder() const { return GetRecordFolder(); }

AcqWatcher::~AcqWatcher() { StopAcqWatcher(*this); }

// An empty folder name counts as 0 and leaves w.folder at the folder watched before.
int32_t ReadAcqCount(AcqWatcher& w, const std::u16string& folder) {
    if (folder.empty()) return 0;
    w.folder = WithSeparator(folder);
    return ReadAcqCount(w.folder);
}

void UpdateAcqWatcher(AcqWatcher& w) {
    const bool on = AcqWatchConditionHolds(w.source.Flags());
    if (on == w.enabled) return;
    // The base is read afresh on each switch, so recordings that came while the watch was off are
    // not announced.
    w.lastCount = ReadAcqCount(w, w.source.RecordFolder());
    SetIcon(w, kTrayIconNormal);
    w.enabled = on;
    if (on) {
        if (w.timerId < 0) w.timerId = w.platform.StartTimer(kAcqWatchTimerId, kAcqWatchPeriodMs);
        g_timerWatcher = &w;
    } else {
        if (w.timerId >= 0) w.platform.StopTimer(w.timerId);
        w.timerId = -1;
        if (g_timerWatcher == &w) g_timerWatcher = nullptr;
    }
}

void AcqWatchTimerProc() {
    AcqWatcher* w = g_timerWatcher;
    if (!w || !AcqWatchConditionHolds(w->source.Flags())) return;
    const std::u16string current = WithSeparator(w->source.RecordFolder());
    if (!os::EqualsNoCase(current, w->folder)) {
        // The user chose another folder: its count is the new base, nothing to announce.
        w->lastCount = ReadAcqCount(*w, current);
        SetIcon(*w, kTrayIconNormal);
        return;
    }
    const int32_t count = ReadAcqCount(*w, w->folder);
    // A note that does not match is used up as well, and the count is then judged like any other.
    if (TakeOwnCount(w->folder, count)) {
        w->lastCount = count;
        return;
    }
    // Without an icon the change stays unseen, so it is announced once the icon exists.
    if (count == 0 || count == w->lastCount || !w->tray) return;
    // The icon keeps this look until the count is reset, the folder changes or the watch is
    // switched.
    SetIcon(*w, kTrayIconNewRecords);
    w->tray->ShowBalloon(kTrayTitle, ui::LoadResStringCopy(kNewRecordsStringId), kBalloonTimeoutSeconds);
    w->lastCount = count;
}

// Can be called repeatedly, as the destructor does after an explicit stop.
void StopAcqWatcher(AcqWatcher& w) {
    if (w.timerId >= 0) {
        w.platform.StopTimer(w.timerId);
        w.timerId = -1;
    }
    if (g_timerWatcher == &w) g_timerWatcher = nullptr;
    w.tray.reset();
}

void ShowTrayIcon(AcqWatcher& w, bool show) {
    if (show && !w.tray) {
        w.tray = w.platform.CreateTrayIcon(w.iconId, kTrayTitle, kTrayMenuId, kTrayCmdShowMainWindow);
        if (!w.tray) return;
    }
    if (w.tray) w.tray->Show(show);
}

bool OnTrayIconNotify(AcqWatcher& w, uint32_t notification) {
    if (notification != kTrayRightButtonUp) return false;
    if (w.tray) w.tray->ShowMenu();
    return true;
}

void ResetAcqWatcherCount(AcqWatcher& w) {
    w.lastCount = ReadAcqCount(w, w.source.RecordFolder());
    SetIcon(w, kTrayIconNormal);
}

void NoteOwnAcqCount(const std::u16string& folder, int32_t count) {
    auto& slot = OwnCountSlot();
    std::lock_guard lock(slot.mutex);
    // Takes the same closing separator as w.folder, or the comparison in TakeOwnCount would miss.
    slot.folder = WithSeparator(folder);
    slot.count = count;
}

}  // namespace card
