#include "kit/combo_tab_stop.h"

#include <gtk/gtk.h>
#include <wx/combobox.h>

namespace kit {
namespace {

// Every button within the box's own parts (the toolkit's forall reaches them), the field apart.
void TakeButtonsOut(GtkWidget* widget, gpointer buttons) {
    if (GTK_IS_BUTTON(widget)) {
        gtk_widget_set_can_focus(widget, FALSE);
        ++*static_cast<int*>(buttons);
    } else if (!GTK_IS_ENTRY(widget) && GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), &TakeButtonsOut, buttons);
    }
}

}  // namespace

bool MakeComboOneTabStop(wxComboBox& box) {
    GtkWidget* widget = box.GetHandle();
    if (!widget || !GTK_IS_CONTAINER(widget)) return false;
    int buttons = 0;
    gtk_container_forall(GTK_CONTAINER(widget), &TakeButtonsOut, &buttons);
    return buttons > 0;
}

}  // namespace kit
