/*
 * Fills an error dialog with the toolkit's error icon, both as window icon and as a picture. Setup
 * fetches the bitmap and its place before binding the paint handler that draws it.
 */
#include "shell/app/unhandled_exception_dialog.h"

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/iconbndl.h>

namespace shell::app {

bool CUnhandledExceptionDlg::OnInitDialog() {
    kit::KitDialog::OnInitDialog();
    wxDialog* window = Window();
    if (!window) return true;
    window->SetIcons(wxArtProvider::GetIconBundle(wxART_ERROR, wxART_MESSAGE_BOX));
    icon_ = wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX, wxSize(64, 64));
    if (wxWindow* place = Item(kIdIconPlace)) iconRect_ = place->GetRect();
    window->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaint(); });
    return true;
}

void CUnhandledExceptionDlg::OnPaint() {
    // Made even when there is no icon, since wxWidgets wants a wxPaintDC in every paint handler.
    wxPaintDC dc(Window());
    if (icon_.IsOk()) dc.DrawBitmap(icon_, iconRect_.GetTopLeft(), true);
}

}  // namespace shell::app
