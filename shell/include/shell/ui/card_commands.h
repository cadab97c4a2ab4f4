// The record view's card commands: hook up a recorder card for a new patient, initialise a
// card, acquire a card's recording into a new record, and the hand-over of GDT requests from
// practice software. Each command owns one card session for its whole run and reports its
// outcome in a box, the event log and the operation log.
//
// The commands reach the view and the card windows only through the two interfaces below, so
// they run in tests against fakes and real card images.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>

#include "card/card_session.h"
#include "card/data_interface_manager.h"
#include "kit/message_bridge.h"
#include "shell/ui/main_frame_services.h"

class ProgramSettings;

namespace shell {

// Command ids of the three card commands.
inline constexpr int kCmdHookupCard = 146;
inline constexpr int kCmdInitCard = 147;
inline constexpr int kCmdAcquireRecord = 151;

// wParam of message 1153 that hands a GDT request path to the open card dialog; lParam is a
// const char16_t* to the zero-terminated path, valid while the send lasts.
inline constexpr uintptr_t kGdtHandOver = 4;

// "MiscFlag": what follows a completed acquisition.
inline constexpr uint32_t kMiscHookupAfterAcquisition = 0x100;
inline constexpr uint32_t kMiscInitAfterAcquisition = 0x200;

// The end code of a reading that stored the record although many sector checks failed.
inline constexpr int32_t kAcquisitionManyFailedChecks = 5;

// What the commands ask of the record view and, through it, of the program.
class ICardCommandHost {
public:
    virtual ~ICardCommandHost() = default;
    // Owner of the boxes (the view's window; null without a view).
    virtual wxWindow* BoxOwner() = 0;
    // The card right (0x08) of the current user; every right while nobody is logged in.
    virtual bool HasCardCommandRight() = 0;
    // The settings' "MiscFlag".
    virtual uint32_t MiscFlag() = 0;
    // One operation-log row without a record; nothing while nobody is logged in.
    virtual void LogRecordEvent(const std::u16string& text, int32_t eventId) = 0;
    // Sends command `id` to the main frame and returns when it was handled; the frame routes
    // it back to the view.
    virtual void SendFrameCommand(int id) = 0;
    // False while a modal dialog runs.
    virtual bool IsMainWindowEnabled() = 0;
};

// Called by a card window once it is built and before its modal loop, with the window that
// takes GDT requests from then on.
using CardDialogOpened = std::function<void(const kit::WindowRef&)>;

struct HookupOutcome {
    bool endedWithOk = false;
    bool success = false;
    uint32_t errorCode = 0;    // the card writer's code
    std::u16string summary;    // the recording summary; empty after a failure
    std::u16string patientName;
    // The request the polling handed over was no longer the one it read whole: the dialog
    // ended before it showed.
    bool requestUnread = false;
};

struct AcquisitionOutcome {
    bool completed = false;  // the acquisition finished and the record was written
    int32_t result = -1;     // the reading's end code (0 stored, 5 stored with many failed checks ...)
    // As for the hookup: the wizard ended before it showed.
    bool requestUnread = false;
};

// The card windows the commands run modally.
class ICardWindows {
public:
    virtual ~ICardWindows() = default;
    // Hookup dialog for the session's card; a GDT request gives the patient's data. A request
    // with an identity is one the polling read whole: only that very file is taken.
    virtual HookupOutcome RunHookupDialog(wxWindow* owner, card::CardSession& session,
                                          const card::GdtRecord* request, const CardDialogOpened& opened) = 0;
    // Hookup confirmation; the box result (IDOK, IDCANCEL ...).
    virtual int RunConfirmHookup(wxWindow* owner) = 0;
    // Acquisition wizard; `opened` gets its patient page.
    virtual AcquisitionOutcome RunAcquisitionSheet(wxWindow* owner, card::CardSession& session,
                                                   const card::GdtRecord* request, const CardDialogOpened& opened) = 0;
};

class CCardCommands : public card::IGdtRequestSink {
public:
    CCardCommands(ICardCommandHost& host, ICardWindows& windows);

    void HookupCard(const std::u16string* gdtPath = nullptr);
    void InitCard();
    void AcquireRecord(const std::u16string* gdtPath = nullptr);
    // For area cards: false when the acquisition must stop; a card switched to a card with
    // files gets its new kind written through `kind`.
    bool CheckMixedCardFormat(card::CardSession& session, int32_t* kind);
    // False only when the confirmation was cancelled.
    bool AskConfirmHookup();

    // A complete request from the data-interface manager: taken when it reached a card
    // dialog, dropped when the user gave it up with no card plugged in, changed when the
    // dialog found it no longer the request the manager read, else kept.
    card::GdtRequestFate OnGdtFile(const card::GdtRecord& request) override;

    // The card dialog running modally from a command (not alive when none runs).
    const kit::WindowRef& OpenCardDialog() const { return openCardDialog_; }

    // Where card dumps go (the program folder unless set).
    void SetDumpFolder(std::u16string folder) { dumpFolder_ = std::move(folder); }
    // The library's control-header load for a drive letter (its answer's bit 0x10: the
    // backup was used); tests put their own answer in place, an empty function restores it.
    void SetControlHeaderLoader(std::function<uint32_t(char16_t)> loader);

private:
    // The commands, with what became of the request: Taken once their dialog ran, Changed
    // when the dialog ended unshown over a request that changed, Kept when they stopped
    // before it.
    card::GdtRequestFate RunHookup(const card::GdtRecord* request);
    card::GdtRequestFate RunAcquisition(const card::GdtRecord* request);
    // Detect, and the boxes for no card and, when asked, a write-protected card; false stops.
    bool OpenCard(card::CardSession& session, bool needWritable);
    bool HoldsUnreadRecording(card::CardSession& session);
    // For hookup and initialisation: the right, the card, write protection and, for a
    // recording never read, the confirmation; false stops the command.
    bool OpenCardToWrite(card::CardSession& session);
    // The box and the event-log line for a card whose damaged file system kept it unwritten.
    void RefuseDamagedCard(char16_t letter, const std::u16string& damage);
    bool CheckCardFiles(card::CardSession& session);
    int Box(uint32_t textId, uint32_t captionId, uint32_t type);
    int Box(const std::u16string& text, uint32_t captionId, uint32_t type);
    // Remembers the window a command's dialog announces as the open card dialog.
    CardDialogOpened Remember();

    ICardCommandHost& host_;
    ICardWindows& windows_;
    kit::WindowRef openCardDialog_;
    std::u16string dumpFolder_;
    std::function<uint32_t(char16_t)> loadControlHeader_;
};

// The host as the program runs it: boxes owned by the view, the account database's rights,
// the program settings, the frame's operation log and the process's main frame.
class RecordViewCardHost : public ICardCommandHost {
public:
    RecordViewCardHost(wxWindow* view, IMainFrameServices& frame, ProgramSettings& settings);
    wxWindow* BoxOwner() override { return view_; }
    bool HasCardCommandRight() override;
    uint32_t MiscFlag() override;
    void LogRecordEvent(const std::u16string& text, int32_t eventId) override;
    void SendFrameCommand(int id) override;
    bool IsMainWindowEnabled() override;

private:
    wxWindow* view_;
    IMainFrameServices& frame_;
    ProgramSettings& settings_;
};

}  // namespace shell
