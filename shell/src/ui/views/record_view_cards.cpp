#include "shell/ui/record_view_cards.h"

#include "card/gdt_record.h"

namespace shell {

RecordViewCards::RecordViewCards(CMireltaView& view, IMainFrameServices& frame, ProgramSettings& settings)
    : host_(&view, frame, settings), commands_(host_, windows_) {}

void RecordViewCards::OnGdtFile(const std::u16string& path) {
    card::GdtRecord request;
    request.pathRead = path;
    commands_.OnGdtFile(request);
}

}  // namespace shell
