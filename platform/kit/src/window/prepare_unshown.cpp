#include "kit/prepare_unshown.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace kit {

namespace {

// The toolkit's own parts of a control (a scrolled window's bars, an entry's text) are built
// too: they are no windows of ours, and they are what the first showing would build.
void RealizeTree(GtkWidget* widget, gpointer) {
    gtk_widget_realize(widget);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), RealizeTree, nullptr);
}

}  // namespace

void PrepareUnshown(wxWindow& window) {
    auto* widget = static_cast<GtkWidget*>(static_cast<void*>(window.GetHandle()));
    // A window not yet placed in a frame has nothing to build its resources against.
    if (!widget || !gtk_widget_is_toplevel(gtk_widget_get_toplevel(widget))) return;
    RealizeTree(widget, nullptr);
}

}  // namespace kit
