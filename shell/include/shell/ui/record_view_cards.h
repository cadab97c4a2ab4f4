// The record view's card commands as the program runs them: the card-command unit over the
// real card windows, taking the view's commands and the data-interface manager's requests.
#pragma once

#include "shell/ui/card_commands.h"
#include "shell/ui/card_windows.h"
#include "shell/ui/record_view.h"

class ProgramSettings;

namespace shell {

class RecordViewCards : public IRecordViewCardCommands {
public:
    RecordViewCards(CMireltaView& view, IMainFrameServices& frame, ProgramSettings& settings);

    void HookupCard(const std::u16string* gdtPath) override { commands_.HookupCard(gdtPath); }
    void InitCard() override { commands_.InitCard(); }
    void AcquireRecord(const std::u16string* gdtPath) override { commands_.AcquireRecord(gdtPath); }

    // Where the data-interface manager hands complete GDT requests.
    card::IGdtRequestSink& GdtSink() { return commands_; }

private:
    RecordViewCardHost host_;
    CardWindows windows_;
    CCardCommands commands_;
};

}  // namespace shell
