/*
 * Runs the card commands: hooking up, initialising and acquiring a recording, started directly or
 * by a GDT request. Each one opens its own CardSession, passes a series of checks that tell the
 * user why it stops, and hands the session to a dialog or to the card preparation. The
 * GdtRequestFate returned by the Run methods says what became of the request, such as kept for a
 * later try or taken. While a dialog is open, openCardDialog_ refers to it, so that OnGdtFile can
 * pass a new request to that dialog instead of starting a second command.
 */
#include "shell/ui/card_commands.h"

#include <optional>

#include "card/card_dump.h"
#include "card/card_preparation.h"
#include "cardlib/plexmod.h"
#include "core/appfolder.h"
#include "core/eventlog.h"
#include "kit/key_state.h"
#include "os/format.h"
#include "records/accounts/account_types.h"
#include "ui/app_message_box.h"
#include "ui/res_string.h"

namespace shell {
namespace {

using namespace ui;  // MB_ flags and box results

constexpr uint32_t kStrError = 81;
constexpr uint32_t kStrWarning = 2008;
constexpr uint32_t kStrInformation = 2009;
constexpr uint32_t kStrNoPermission = 2569;
constexpr uint32_t kStrNoCard = 2081;
constexpr uint32_t kStrCardInitialised = 2082;
constexpr uint32_t kStrWriteProtected = 2083;
constexpr uint32_t kStrHookedUp = 2084;
constexpr uint32_t kStrCardFileCheckFailed = 2078;
constexpr uint32_t kStrNoData = 2090;
constexpr uint32_t kStrInitQuestion = 2093;
constexpr uint32_t kStrUnsupportedCard = 3680;
constexpr uint32_t kStrNoFollowUpAfterFailedChecks = 4940;
constexpr uint32_t kStrWriterErrorCode = 4941;
constexpr uint32_t kStrCardVolumeDamaged = 4942;

// This bit comes from the control header loader, while the next one is added to the check code
// shown to the user. They are separate sets of bits.
constexpr int32_t kBackupUsed = 0x10;
constexpr int32_t kCheckBackupUsed = 0x8000;

uint32_t LoadControlHeaderFromLibrary(char16_t letter) {
    const auto load = plexmod::Bind<plexmod::ord::CardLoadControlHeader>();
    // If the library function cannot be bound the result is 0, which CheckCardFiles takes as
    // "nothing repaired".
    return load ? load(static_cast<uint32_t>(letter)) : 0;
}

}  // namespace

CCardCommands::CCardCommands(ICardCommandHost& host, ICardWindows& windows)
    : host_(host), windows_(windows), loadControlHeader_(LoadControlHeaderFromLibrary) {}

void CCardCommands::SetControlHeaderLoader(std::function<uint32_t(char16_t)> loader) {
    // An empty function restores the library loader, so loadControlHeader_ can be called without a
    // test.
    loadControlHeader_ = loader ? std::move(loader) : LoadControlHeaderFromLibrary;
}

int CCardCommands::Box(uint32_t textId, uint32_t captionId, uint32_t type) {
    return AppMessageBoxRes(host_.BoxOwner(), textId, captionId, type);
}

int CCardCommands::Box(const std::u16string& text, uint32_t captionId, uint32_t type) {
    return AppMessageBox(host_.BoxOwner(), text, LoadResStringCopy(captionId), type);
}

CardDialogOpened CCardCommands::Remember() {
    // The dialog reports its window through this callback once it exists. The callback holds this,
    // so it must not be used after the commands object is gone.
    return [this](const kit::WindowRef& dialog) { openCardDialog_ = dialog; };
}

bool CCardCommands::OpenCard(card::CardSession& session, bool needWritable) {
    if (!session.DetectCard()) {
        Box(kStrNoCard, kStrInformation, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // Write protection is tested only on cards that have a drive, and only for commands that
    // write; acquisition passes false and can read a protected card.
    if (needWritable && session.HasDrive() && session.writeProtected) {
        Box(kStrWriteProtected, kStrWarning, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// True only for state 1 with a positive length. A state that cannot be read counts as no unread
// recording, and so do the lengths 0 and -1.
bool CCardCommands::HoldsUnreadRecording(card::CardSession& session) {
    int32_t state = 0;
    return session.GetState(state) && state == 1 && session.GetRecordedLength() > 0;
}

bool CCardCommands::OpenCardToWrite(card::CardSession& session) {
    // The right is checked before the card is touched at all.
    if (!host_.HasCardCommandRight()) {
        Box(kStrNoPermission, kStrInformation, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!OpenCard(session, true)) return false;
    // Nothing is asked or written on a card whose file system is damaged: allocating from it
    // would give a card file the clusters of the user's own files.
    if (const std::u16string damage = session.VolumeDamage(); !damage.empty()) {
        RefuseDamagedCard(session.DriveLetter(), damage);
        return false;
    }
    // The question is put only if an unread recording would be lost; without one the card is ready
    // to be written.
    return !HoldsUnreadRecording(session) || AskConfirmHookup();
}

void CCardCommands::RefuseDamagedCard(char16_t letter, const std::u16string& damage) {
    card::LogDamagedCardNotWritten(letter, damage);
    Box(kStrCardVolumeDamaged, kStrWarning, MB_OK | MB_ICONWARNING);
}

// Any answer other than Cancel counts as consent.
bool CCardCommands::AskConfirmHookup() { return windows_.RunConfirmHookup(host_.BoxOwner()) != IDCANCEL; }

namespace {

// A path given to a command: a request without the polling's identity.
std::optional<card::GdtRecord> RequestAt(const std::u16string* gdtPath) {
    // A null path becomes "no request", which the Run methods receive as a null pointer.
    if (!gdtPath) return std::nullopt;
    card::GdtRecord request;
    request.pathRead = *gdtPath;
    return request;
}

}  // namespace

void CCardCommands::HookupCard(const std::u16string* gdtPath) {
    // The local optional owns the record, so the pointer passed on stays valid until the command
    // has finished.
    const std::optional<card::GdtRecord> request = RequestAt(gdtPath);
    RunHookup(request ? &*request : nullptr);
}

card::GdtRequestFate CCardCommands::RunHookup(const card::GdtRecord* request) {
    using Fate = card::GdtRequestFate;
    card::CardSession session;
    // The dialog has not been shown yet, so the request has not been used and is kept.
    if (!OpenCardToWrite(session)) return Fate::Kept;

    // The letter is fetched while the session is open, because the damage report below needs it
    // after Close.
    const char16_t letter = session.DriveLetter();
    const HookupOutcome out = windows_.RunHookupDialog(host_.BoxOwner(), session, request, Remember());
    session.Close();
    // The dialog has ended; a stale reference must not draw the next request to it.
    openCardDialog_ = {};
    if (out.requestUnread) return Fate::Changed;
    // Leaving the dialog without OK still uses up the request, so it does not come back by itself.
    if (!out.endedWithOk) return Fate::Taken;
    if (!out.success && out.errorCode == static_cast<uint32_t>(card::kCardEventVolumeDamaged)) {
        // Found only at the write: nothing was written, and a request that led here stays.
        RefuseDamagedCard(letter, card::LastCardDamage());
        return Fate::Kept;
    }
    if (out.success) {
        EvtLogWrite(u"HookupCard Success!");
        host_.LogRecordEvent(out.patientName, kEvtCardHookup);
        Box(out.summary + u"\n\n" + LoadResStringCopy(kStrHookedUp), kStrInformation, MB_OK | MB_ICONINFORMATION);
        return Fate::Taken;
    }
    // The write-protection hint is shown for any other failure; a non-zero error code is added
    // below it and logged in hexadecimal.
    std::u16string text = LoadResStringCopy(kStrWriteProtected);
    if (out.errorCode != 0) {
        EvtLogPrintf(u"HookupCard Fail!,ErrCode=0x%X", out.errorCode);
        // The writer's code tells service staff more than the write-protection hint alone.
        text += u"\n\n" + os::Format(LoadResStringCopy(kStrWriterErrorCode), out.errorCode);
    } else {
        EvtLogWrite(u"HookupCard Fail!");
    }
    Box(text, kStrWarning, MB_OK | MB_ICONWARNING);
    return Fate::Taken;
}

void CCardCommands::InitCard() {
    card::CardSession session;
    if (!OpenCardToWrite(session)) return;
    // Asked after all the checks, so the user is not asked about a card that cannot be initialised
    // anyway.
    if (Box(kStrInitQuestion, kStrWarning, MB_YESNO | MB_ICONWARNING) != IDYES) return;

    if (card::PrepareCardInit(session, host_.MiscFlag())) {
        EvtLogWrite(u"InitCard Success!");
        host_.LogRecordEvent(u"", kEvtCardInit);
        Box(kStrCardInitialised, kStrInformation, MB_OK | MB_ICONINFORMATION);
        session.Close();
    } else if (card::LastCardEvent() == card::kCardEventVolumeDamaged) {
        EvtLogWrite(u"InitCard Fail!");
        // The session is still open in this branch, so the drive letter can be read directly from
        // it.
        RefuseDamagedCard(session.DriveLetter(), card::LastCardDamage());
    } else {
        EvtLogWrite(u"InitCard Fail!");
        Box(kStrWriteProtected, kStrWarning, MB_OK | MB_ICONWARNING);
    }
}

// Combines two results: the session's own header check and the bits the loader returns for the
// card's drive. Both must be 0 for a silent pass. Returns whether the acquisition may go on.
bool CCardCommands::CheckCardFiles(card::CardSession& session) {
    int32_t check = session.CheckControlHeader();
    const uint32_t repair = session.HasDrive() ? loadControlHeader_(session.DriveLetter()) : 0;
    if (check == 0 && repair == 0) return true;
    if (check != 0) KernelErrorPrintf(u"AcquireRecord:CEC File Check Fail!");
    if (repair & kBackupUsed) {
        KernelErrorPrintf(u"AcquireRecord:Use Backup File to Fix CEC File!");
        // Use of the backup is made part of the code shown: a check of 3 becomes 0x8003, and 0
        // becomes 0x8000, so the user is asked even if the header check itself passed.
        check |= kCheckBackupUsed;
    }
    // The files are dumped before the question, so a copy exists whatever the user answers.
    card::CardFileDump(session, dumpFolder_.empty() ? GetAppFolder() : dumpFolder_);
    // Reached with 0 if the loader returned other bits than 0x10, for example 0x1: that is dumped
    // but not asked about.
    if (check == 0) return true;
    const std::u16string text = os::Format(LoadResStringCopy(kStrCardFileCheckFailed), check);
    return Box(text, kStrWarning, MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool CCardCommands::CheckMixedCardFormat(card::CardSession& session, int32_t* kind) {
    if (!session.SwitchToFileCard(false)) return true;
    Box(LoadResStringCopy(kStrUnsupportedCard) + u"\r\nMIXED_CARD_FORMAT", kStrError, MB_OK | MB_ICONERROR);
    // Service staff hold Ctrl while closing the box to read such a card by its files.
    if (!kit::KitIsCtrlKeyDown() || !session.SwitchToFileCard(true)) return false;
    // The switch changes the session's kind, so the caller's copy is brought up to date.
    if (kind) *kind = session.kind;
    return true;
}

void CCardCommands::AcquireRecord(const std::u16string* gdtPath) {
    const std::optional<card::GdtRecord> request = RequestAt(gdtPath);
    RunAcquisition(request ? &*request : nullptr);
}

card::GdtRequestFate CCardCommands::RunAcquisition(const card::GdtRecord* request) {
    using Fate = card::GdtRequestFate;
    card::CardSession session;
    if (!OpenCard(session, false)) return Fate::Kept;
    if (session.kind == card::kFileCard) {
        if (!CheckCardFiles(session)) return Fate::Kept;
    } else if (session.IsAreaCard()) {
        int32_t kind = session.kind;
        if (!CheckMixedCardFormat(session, &kind)) return Fate::Kept;
    }
    const int32_t length = session.GetRecordedLength();
    // Both 0 and -1 mean there is nothing to acquire; the request is kept because no sheet was
    // opened.
    if (length == 0 || length == -1) {
        Box(kStrNoData, kStrInformation, MB_OK | MB_ICONINFORMATION);
        return Fate::Kept;
    }

    const AcquisitionOutcome out = windows_.RunAcquisitionSheet(host_.BoxOwner(), session, request, Remember());
    // Closed before a follow-up command is sent, since that command opens a session of its own on
    // the card.
    session.Close();
    if (out.requestUnread) {
        openCardDialog_ = {};
        return Fate::Changed;
    }
    if (out.completed) {
        const uint32_t misc = host_.MiscFlag();
        const bool followUp = misc & (kMiscHookupAfterAcquisition | kMiscInitAfterAcquisition);
        // Too many failed checks block either follow-up, because both write to the card. With both
        // bits set in misc and no such result, hooking up wins over initialising.
        if (followUp && out.result == kAcquisitionManyFailedChecks) {
            // The card would be overwritten before the damaged recording could be read again.
            Box(kStrNoFollowUpAfterFailedChecks, kStrInformation, MB_OK | MB_ICONINFORMATION);
        } else if (misc & kMiscHookupAfterAcquisition) {
            host_.SendFrameCommand(kCmdHookupCard);
        } else if (misc & kMiscInitAfterAcquisition) {
            host_.SendFrameCommand(kCmdInitCard);
        }
    }
    openCardDialog_ = {};
    return Fate::Taken;
}

card::GdtRequestFate CCardCommands::OnGdtFile(const card::GdtRecord& request) {
    using Fate = card::GdtRequestFate;
    const std::u16string& path = request.pathRead;
    // A live card dialog with the main window disabled means a command is in progress, so the
    // request goes there. The message carries a raw pointer into the request's path, valid only
    // while the request lives.
    if (openCardDialog_.Alive() && !host_.IsMainWindowEnabled()) {
        openCardDialog_.Send(kit::kMsg1153, kGdtHandOver, reinterpret_cast<intptr_t>(path.c_str()));
        return Fate::Taken;
    }

    bool acquire = false;
    for (;;) {
        // The probe is closed before the command opens its own session on the same card.
        card::CardSession probe;
        if (probe.DetectCard()) {
            int32_t state = 0;
            const int32_t length = probe.GetRecordedLength();
            // A recording in state 1 leads to acquisition. Length 0 or -1, another state, or a
            // state that cannot be read leads to hooking up instead.
            acquire = length != 0 && length != -1 && probe.GetState(state) && state == 1;
            break;
        }
        // The request stays until the user gives it up: a card plugged in late still serves it.
        if (Box(kStrNoCard, kStrInformation, MB_RETRYCANCEL | MB_ICONINFORMATION) != IDRETRY) {
            EvtLogPrintf(u"GDT request dropped, no card: %s", path);
            return Fate::Dropped;
        }
    }
    // Stopped before its dialog (a right missing, a card that cannot be written, a question
    // answered no), the command read nothing of the request, so it stays for a later try.
    return acquire ? RunAcquisition(&request) : RunHookup(&request);
}

}  // namespace shell
