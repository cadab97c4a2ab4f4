// Bitmaps kept as resources of a module, as the toolkit's bitmaps.
#pragma once

#include <wx/animate.h>
#include <wx/bitmap.h>

#include "kit/res_module.h"

namespace kit {

// The bitmap `name` of `module`; an invalid bitmap when it is missing or damaged.
wxBitmap LoadBitmapResource(const ResModule& module, const ResName& name);
// Gives `control` the animated GIF `name` (resource type "GIF") of `module`; false, and the
// control unchanged, when it is missing or damaged.
bool LoadAnimationResource(wxAnimationCtrlBase& control, const ResModule& module, const ResName& name);

}  // namespace kit
