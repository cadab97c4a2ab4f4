#include "shell/ui/options_sheet.h"

#include <wx/defs.h>

namespace shell {

int ShowOptionsSheet(wxWindow*, int) { return wxID_CANCEL; }

}  // namespace shell
