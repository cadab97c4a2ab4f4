// The acquisition watcher's windows on wx: the notification-area icon with its menu and
// balloon, and the watcher's 12-second timer, all on the user-interface thread. The main
// frame owns one beside its AcqWatcher (declared after this, so it goes first) and names
// the watcher with SetWatcher.
#pragma once

#include <wx/event.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <memory>

#include "card/acq_watcher.h"
#include "kit/popup_menu.h"

class wxNotificationMessage;

namespace card {

class WxAcqTrayIcon;

class WxAcqWatchPlatform : public IAcqWatchPlatform, public wxEvtHandler {
public:
    // The tray menu's commands go to `mainWindow` as menu commands.
    explicit WxAcqWatchPlatform(wxWindow* mainWindow);
    ~WxAcqWatchPlatform() override;

    void SetWatcher(AcqWatcher* watcher) { watcher_ = watcher; }

    std::unique_ptr<IAcqTrayIcon> CreateTrayIcon(uint32_t iconId, const std::u16string& tooltip, uint32_t menuId,
                                                 uint32_t defaultItem) override;
    int32_t StartTimer(uint32_t requestedId, int periodMs) override;
    void StopTimer(int32_t id) override;

    bool TimerRunning() const { return timer_.IsRunning(); }

private:
    friend class WxAcqTrayIcon;
    wxWindow* main_;
    AcqWatcher* watcher_ = nullptr;
    wxTimer timer_;
};

// The icon itself. Made by WxAcqWatchPlatform only where the desktop has a notification
// area; tests make it directly.
class WxAcqTrayIcon : public IAcqTrayIcon {
public:
    WxAcqTrayIcon(WxAcqWatchPlatform& platform, uint32_t iconId, const std::u16string& tooltip, uint32_t menuId,
                  uint32_t defaultItem);
    ~WxAcqTrayIcon() override;

    void SetIcon(uint32_t iconId) override;
    void Show(bool show) override;
    void ShowBalloon(const std::u16string& title, const std::u16string& text, int timeoutSeconds) override;
    // Brings the main window forward and shows menu `menuId` of the current language; the
    // chosen command reaches the main window.
    void ShowMenu() override;

private:
    void Forward(uint32_t command);
    void Install();

    WxAcqWatchPlatform& platform_;
    // Destroyed through its own delayed deletion: a command may still be under way in it.
    wxTaskBarIcon* icon_;
    uint32_t iconId_;
    wxString tooltip_;
    uint32_t menuId_, defaultItem_;
    bool shown_ = false;
    // Kept while shown: the toolkit may answer a tray menu after PopupMenu returned.
    std::unique_ptr<kit::KitMenu> menu_;
    std::unique_ptr<wxNotificationMessage> balloon_;
    std::shared_ptr<WxAcqTrayIcon*> self_ = std::make_shared<WxAcqTrayIcon*>(this);
};

// Icon `id` of the current language module, else of the built-in one; null bundle when
// neither has it.
wxBitmapBundle LoadTrayIconResource(uint32_t id);

}  // namespace card
