#include "kit/bitmap_resource.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "kit/res_layout.h"
#include "kit/res_templates.h"

namespace kit {

wxBitmap LoadBitmapResource(const ResModule& module, const ResName& name) {
    const auto dib = module.FindData(ResName(kRtBitmap), name);
    if (dib.empty()) return {};
    const auto file = BitmapFileFromResource(dib);
    if (!file) return {};
    wxMemoryInputStream in(file->data(), file->size());
    wxLogNull quiet;  // a damaged bitmap is reported by the result, not by a message box
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_BMP)) return {};
    return wxBitmap(image);
}

}  // namespace kit
