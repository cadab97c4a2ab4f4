// Plug-in modules may keep dialogs in the classic template form (DLGTEMPLATE) beside the
// extended one; this reads the classic form into the kit's template, so both build alike.
#pragma once

#include <cstdint>
#include <span>

#include "kit/res_templates.h"

namespace shell::plugin {

// True for an extended template: its second 16-bit word is 0xFFFF.
bool IsExtendedTemplate(std::span<const uint8_t> data);
// False when the bytes are no well-formed classic template.
bool ParseClassicDialogTemplate(std::span<const uint8_t> data, kit::DialogTemplate& out);

}  // namespace shell::plugin
