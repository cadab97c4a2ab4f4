/*
 * Supplies the program's build text from string resource 56.
 */
#include "shell/app/program_version.h"

#include "ui/res_string.h"

namespace shell::app {

std::u16string ProgramBuildText() { return ui::LoadResStringCopy(56); }

}  // namespace shell::app
