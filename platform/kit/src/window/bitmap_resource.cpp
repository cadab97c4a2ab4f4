/*
 * Turns bitmap and GIF resources of a module into wxWidgets objects, reporting missing or damaged
 * data by an empty bitmap or false.
 */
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
    // The stream reads the buffer in place, so file must outlive the load.
    wxMemoryInputStream in(file->data(), file->size());
    wxLogNull quiet;  // a damaged bitmap is reported by the result, not by a message box
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_BMP)) return {};
    return wxBitmap(image);
}

bool LoadAnimationResource(wxAnimationCtrlBase& control, const ResModule& module, const ResName& name) {
    const auto gif = module.FindData(ResName(u"GIF"), name);
    if (gif.empty()) return false;
    wxMemoryInputStream in(gif.data(), gif.size());
    wxLogNull quiet;
    // The control makes the animation so that its kind suits the control; on failure the control
    // keeps the one it had.
    wxAnimation animation = control.CreateAnimation();
    if (!animation.Load(in, wxANIMATION_TYPE_GIF)) return false;
    control.SetAnimation(animation);
    return true;
}

}  // namespace kit
