// What the options sheet asks of the program, answered by the main frame's views.
#pragma once

#include <memory>

#include "shell/ui/options_sheet.h"

namespace shell {

class CMainFrame;

std::unique_ptr<IOptionsHost> MakeFrameOptionsHost(CMainFrame& frame);

}  // namespace shell
