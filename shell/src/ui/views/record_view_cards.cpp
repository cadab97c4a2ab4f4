/*
 * Builds a view's host and hands it to the commands.
 */
#include "shell/ui/record_view_cards.h"

namespace shell {

// Declaration order decides initialisation, so host_ must precede commands_.
RecordViewCards::RecordViewCards(CMireltaView& view, IMainFrameServices& frame, ProgramSettings& settings)
    : host_(&view, frame, settings), commands_(host_, windows_) {}

}  // namespace shell
