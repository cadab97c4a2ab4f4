/*
 * Passes on the result of a settings save and shows the user the first failure, then stays quiet
 * until a save has succeeded.
 */
#include "settings/save_report.h"

#include <atomic>

#include "core/debuglog.h"
#include "core/file.h"
#include "os/format.h"
#include "ui/res_string.h"

namespace {

// Not owned, so the object must outlive its registration; null turns the messages off.
std::atomic<ISettingsSaveReport*> report{nullptr};
// Set by a failure that was shown; cleared by the next save that succeeds.
std::atomic<bool> failureShown{false};

}  // namespace

void SetSettingsSaveReport(ISettingsSaveReport* r) { report = r; }

bool SaveSettingsDocument(XmlLiteDoc& doc, std::u16string_view path) {
    return NoteSettingsSave(doc.Save(ToPath(path), true) == 0, path);
}

bool NoteSettingsSave(bool saved, std::u16string_view path) {
    if (saved) {
        failureShown = false;
        return true;
    }
    DebugPrintf(u"Settings: %s could not be saved; the changes stay pending\n", path);
    // exchange sets the mark and returns its old value in one step, so of two threads failing
    // together only one shows the message.
    if (!failureShown.exchange(true))
        if (ISettingsSaveReport* r = report.load())
            r->ShowSaveFailure(os::Format(ui::LoadResStringCopy(kStrSettingsSaveFailed), path));
    return false;
}
