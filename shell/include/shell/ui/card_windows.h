// The card commands' windows as the program runs them: the card library's hookup dialog, its
// confirmation and the acquisition wizard, with their results mapped into the commands'
// outcomes. Also the one place where the program hands the card windows what they need of
// it (settings, GDT, the record list, the view's refresh and the operation log).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/ui/card_commands.h"

class CHolterRecordManager;
class ProgramSettings;
struct GdtSettings;
struct RecordInfo;

namespace shell {

class CardWindows : public ICardWindows {
public:
    HookupOutcome RunHookupDialog(wxWindow* owner, card::CardSession& session, const card::GdtRecord* request,
                                  const CardDialogOpened& opened) override;
    int RunConfirmHookup(wxWindow* owner) override;
    AcquisitionOutcome RunAcquisitionSheet(wxWindow* owner, card::CardSession& session, const card::GdtRecord* request,
                                           const CardDialogOpened& opened) override;
};

// Installs the card windows' services; the main frame calls it once its settings, record list
// and operation log exist, and again whenever one of them is replaced.
void InstallCardWindowServices(ProgramSettings* settings, const GdtSettings* gdt, bool gdtEnabled,
                               CHolterRecordManager* records,
                               std::function<void(const std::vector<std::u16string>&)> listRecords,
                               std::function<void()> refreshRecordList,
                               std::function<void(int eventId, const RecordInfo* record, const std::u16string& text)>
                                   logRecordEvent);

}  // namespace shell
