/*
 * Gives the acquisition watcher its tray icon, balloon, popup menu and timer by means of
 * wxWidgets. A right click is passed to the platform's watcher, while a double click and a menu
 * choice both end in Forward, which posts the command to the main window. Icons and menus are
 * looked up in the current language's module first and then through the null module. Each tray
 * icon refers to its platform, so the platform has to outlive it.
 */
#include "card/ui/acquisition_watcher_tray.h"

#include <wx/iconbndl.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/notifmsg.h>
#include <wx/window.h>

#include "kit/res_templates.h"
#include "kit/wx_text.h"
#include "ui/language.h"

namespace card {

namespace {

// Returns an empty bundle when the resource does not exist, which is what makes the caller try its
// second module.
wxIconBundle IconsFrom(kit::ModuleHandle module, uint32_t id) {
    wxIconBundle bundle;
    const auto ico = kit::IcoFileFromModule(kit::ResolveModule(module), kit::ResName(static_cast<uint16_t>(id)));
    if (!ico) return bundle;
    // The handler is registered once for the whole program, and wxImage then owns it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    wxMemoryInputStream count(ico->data(), ico->size());
    const int images = wxImage::GetImageCount(count, wxBITMAP_TYPE_ICO);
    for (int i = 0; i < images; ++i) {
        // Every image gets a new stream, because loading the previous one has moved that stream's
        // position.
        wxMemoryInputStream in(ico->data(), ico->size());
        wxImage image;
        wxLogNull quiet;  // a damaged image is left out, not reported to the user
        if (!image.LoadFile(in, wxBITMAP_TYPE_ICO, i)) continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        bundle.AddIcon(icon);
    }
    return bundle;
}

}  // namespace

wxBitmapBundle LoadTrayIconResource(uint32_t id) {
    wxIconBundle icons = IconsFrom(ui::GetCurrentLanguageModule(), id);
    if (icons.IsEmpty()) icons = IconsFrom(nullptr, id);
    return icons.IsEmpty() ? wxBitmapBundle() : wxBitmapBundle::FromIconBundle(icons);
}

// --- platform ---------------------------------------------------------------------------

WxAcqWatchPlatform::WxAcqWatchPlatform(wxWindow* mainWindow) : main_(mainWindow), timer_(this) {
    // Bound without an id, so the handler keeps working when StartTimer gives the timer another
    // one.
    Bind(wxEVT_TIMER, [](wxTimerEvent&) { AcqWatchTimerProc(); });
}

WxAcqWatchPlatform::~WxAcqWatchPlatform() { timer_.Stop(); }

std::unique_ptr<IAcqTrayIcon> WxAcqWatchPlatform::CreateTrayIcon(uint32_t iconId, const std::u16string& tooltip,
                                                                 uint32_t menuId, uint32_t defaultItem) {
    // Without a notification area the caller gets null instead of an icon.
    if (!wxTaskBarIcon::IsAvailable()) return nullptr;
    return std::make_unique<WxAcqTrayIcon>(*this, iconId, tooltip, menuId, defaultItem);
}

int32_t WxAcqWatchPlatform::StartTimer(uint32_t requestedId, int periodMs) {
    // There is one timer only, so a second start replaces the first. The requested id is stored in
    // it for StopTimer to compare; -1 reports a failed start.
    timer_.SetOwner(this, static_cast<int>(requestedId));
    return timer_.Start(periodMs) ? static_cast<int32_t>(requestedId) : -1;
}

void WxAcqWatchPlatform::StopTimer(int32_t id) {
    // An id that is no longer current is ignored and does not stop a timer started since.
    if (timer_.GetId() == id) timer_.Stop();
}

// --- tray icon --------------------------------------------------------------------------

WxAcqTrayIcon::WxAcqTrayIcon(WxAcqWatchPlatform& platform, uint32_t iconId, const std::u16string& tooltip,
                             uint32_t menuId, uint32_t defaultItem)
    : platform_(platform),
      icon_(new wxTaskBarIcon),
      iconId_(iconId),
      tooltip_(kit::ToWx(tooltip)),
      menuId_(menuId),
      defaultItem_(defaultItem) {
    // The icon object outlives this one (its deletion is delayed): its handlers check.
    auto self = self_;
    icon_->Bind(wxEVT_TASKBAR_RIGHT_UP, [self](wxTaskBarIconEvent&) {
        // The watcher may be unset while the icon exists; the click is then dropped.
        if (*self && (*self)->platform_.watcher_) OnTrayIconNotify(*(*self)->platform_.watcher_, kTrayRightButtonUp);
    });
    // The default item is what a double click on the icon does.
    icon_->Bind(wxEVT_TASKBAR_LEFT_DCLICK, [self](wxTaskBarIconEvent&) {
        if (*self) (*self)->Forward((*self)->defaultItem_);
    });
}

// The shared pointer is cleared first, so an event that still arrives finds null. RemoveIcon then
// takes the picture away at once, as Destroy may delete the object only later.
WxAcqTrayIcon::~WxAcqTrayIcon() {
    *self_ = nullptr;
    icon_->RemoveIcon();
    icon_->Destroy();
}

void WxAcqTrayIcon::Install() {
    wxBitmapBundle bitmap = LoadTrayIconResource(iconId_);
    wxLogNull quiet;  // without a notification area there is nothing to tell the user
    // If the resource is missing, the picture shown before stays.
    if (bitmap.IsOk()) icon_->SetIcon(bitmap, tooltip_);
}

void WxAcqTrayIcon::SetIcon(uint32_t iconId) {
    iconId_ = iconId;
    // While hidden, the new id is only remembered, and the next Show(true) installs it.
    if (shown_) Install();
}

void WxAcqTrayIcon::Show(bool show) {
    if (show == shown_) return;
    shown_ = show;
    if (show) {
        Install();
    } else {
        icon_->RemoveIcon();
    }
}

void WxAcqTrayIcon::ShowBalloon(const std::u16string& title, const std::u16string& text, int timeoutSeconds) {
    // Held as a member so that the notification outlives this call; the next balloon replaces it.
    balloon_ = std::make_unique<wxNotificationMessage>(kit::ToWx(title), kit::ToWx(text), platform_.main_);
    // GTK notifications need an icon kind; the information one is the plainest there is.
    balloon_->SetFlags(wxICON_INFORMATION);
    wxLogNull quiet;  // a desktop without a notification service shows nothing, as intended
    balloon_->Show(timeoutSeconds);
}

void WxAcqTrayIcon::ShowMenu() {
    if (platform_.main_) platform_.main_->Raise();
    // The menu is a member because its handler and the popup use it after loading. Each call loads
    // it anew, so a changed language takes effect.
    menu_ = kit::LoadPopupMenu(ui::GetCurrentLanguageModule(), kit::ResName(static_cast<uint16_t>(menuId_)));
    if (!menu_) menu_ = kit::LoadPopupMenu(nullptr, kit::ResName(static_cast<uint16_t>(menuId_)));
    if (!menu_) return;
    kit::KitMenu* menu = menu_.get();
    // The menu's wx ids are not the program's command ids, so ProgramId translates them back.
    menu->Bind(wxEVT_MENU, [this, menu](wxCommandEvent& e) { Forward(menu->ProgramId(e.GetId())); });
    int chosen = wxID_NONE;
    // True means that the choice has already been made here and no menu pops up; wxID_NONE then
    // stands for no item chosen.
    if (kit::ChooseFromPopupMenuSeam(*menu, chosen)) {
        if (chosen != wxID_NONE) Forward(menu->ProgramId(chosen));
        return;
    }
    icon_->PopupMenu(menu);
}

void WxAcqTrayIcon::Forward(uint32_t command) {
    // Command 0 stands for nothing to do.
    if (command == 0 || !platform_.main_) return;
    // Posted: the command may close the main window, which deletes this icon.
    wxCommandEvent event(wxEVT_MENU, static_cast<int>(command));
    event.SetEventObject(platform_.main_);
    wxPostEvent(platform_.main_->GetEventHandler(), event);
}

}  // namespace card
