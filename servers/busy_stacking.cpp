#include "servers/busy_stacking.h"

#include <wx/toplevel.h>

#include <dlfcn.h>

namespace Orvantel_Servers {

namespace {

// GTK's window calls, looked up in the running program: the toolkit has GTK loaded already,
// and without it (another port of the toolkit) the toolkit's own calls are all there is.
struct Gtk_Window_Calls {
    using pair_fn = void (*)(void*, void*);
    using flag_fn = void (*)(void*, int);
    using one_fn = void (*)(void*);
    pair_fn set_transient_for = reinterpret_cast<pair_fn>(dlsym(RTLD_DEFAULT, "gtk_window_set_transient_for"));
    flag_fn set_modal = reinterpret_cast<flag_fn>(dlsym(RTLD_DEFAULT, "gtk_window_set_modal"));
    one_fn present = reinterpret_cast<one_fn>(dlsym(RTLD_DEFAULT, "gtk_window_present"));
};

const Gtk_Window_Calls& gtk()
{
    static const Gtk_Window_Calls calls;
    return calls;
}

} // namespace

void stand_above_parent(wxTopLevelWindow* box, wxWindow* parent)
{
    wxWindow* top = parent ? wxGetTopLevelParent(parent) : nullptr;
    void* box_widget = box ? box->GetHandle() : nullptr;
    if (!box_widget)
        return;
    if (top && top->GetHandle() && gtk().set_transient_for)
        gtk().set_transient_for(box_widget, top->GetHandle());
    if (gtk().set_modal)
        gtk().set_modal(box_widget, 1);
}

void bring_to_front(wxTopLevelWindow* box)
{
    if (!box || !box->IsShown())
        return;
    box->Raise();
    if (void* widget = box->GetHandle(); widget && gtk().present)
        gtk().present(widget);
}

} // namespace Orvantel_Servers
