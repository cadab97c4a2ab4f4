// Bitmaps kept as resources of a module, as the toolkit's bitmaps.
#pragma once

#include <wx/bitmap.h>

#include "kit/res_module.h"

namespace kit {

// The bitmap `name` of `module`; an invalid bitmap when it is missing or damaged.
wxBitmap LoadBitmapResource(const ResModule& module, const ResName& name);

}  // namespace kit
