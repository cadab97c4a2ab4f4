/*
 * Lends card commands the record view's surroundings: the hookup right, a settings flag, the event
 * log and the main frame. The frame is looked up at each use, so without one a command is dropped
 * and the window counts as disabled.
 */
#include "records/accounts/account_types.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "settings/program_settings.h"
#include "shell/ui/card_commands.h"
#include "shell/ui/main_frame.h"

namespace shell {

RecordViewCardHost::RecordViewCardHost(wxWindow* view, IMainFrameServices& frame, ProgramSettings& settings)
    : view_(view), frame_(frame), settings_(settings) {}

bool RecordViewCardHost::HasCardCommandRight() { return CRQExtDBManager::GetInstance().HasRight(kRightCardHookup); }

uint32_t RecordViewCardHost::MiscFlag() { return settings_.other.miscFlag; }

void RecordViewCardHost::LogRecordEvent(const std::u16string& text, int32_t eventId) {
    frame_.LogRecordEvent(nullptr, &text, eventId);
}

void RecordViewCardHost::SendFrameCommand(int id) {
    CMainFrame* frame = CMainFrame::Get();
    if (!frame) return;
    // ProcessEvent runs the handler before it returns, so the command has been handled when the
    // caller goes on.
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(command);
}

bool RecordViewCardHost::IsMainWindowEnabled() {
    const CMainFrame* frame = CMainFrame::Get();
    return frame && frame->IsEnabled();
}

}  // namespace shell
