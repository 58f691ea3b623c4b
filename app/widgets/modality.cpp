#include "app/widgets/modality.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <dlfcn.h>

#include <algorithm>

namespace Orvantel::Widgets {

namespace {

// GTK's grab calls, looked up in place: the toolkit has GTK loaded already, and its headers
// are not needed for three calls.
struct Gtk_Grabs {
    using widget_fn = void (*)(void*);
    using query_fn = int (*)(void*);
    using current_fn = void* (*)();
    widget_fn add = reinterpret_cast<widget_fn>(dlsym(RTLD_DEFAULT, "gtk_grab_add"));
    widget_fn remove = reinterpret_cast<widget_fn>(dlsym(RTLD_DEFAULT, "gtk_grab_remove"));
    query_fn has = reinterpret_cast<query_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_has_grab"));
    current_fn current = reinterpret_cast<current_fn>(dlsym(RTLD_DEFAULT, "gtk_grab_get_current"));
    bool ready() const { return add && remove && has && current; }
};

const Gtk_Grabs& gtk_grabs()
{
    static const Gtk_Grabs grabs;
    return grabs;
}

// The modal dialogs in the order their loops were entered.
class Modal_Tracker : public wxModalDialogHook {
public:
    std::vector<wxWeakRef<wxDialog>> open;

protected:
    int Enter(wxDialog* dialog) override
    {
        open.emplace_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [dialog](const wxWeakRef<wxDialog>& d) { return !d || d.get() == dialog; }),
                   open.end());
        // The dialog around it may have lost its hold while this one was open.
        restore_modal_input();
    }
};

Modal_Tracker* tracker = nullptr;

bool usable(wxWindow* window)
{
    return window && !window->IsBeingDeleted() && window->IsShown() && window->IsEnabled() && window->GetHandle();
}

} // namespace

void track_modal_dialogs()
{
    if (tracker)
        return;
    // Lives as long as the program; the toolkit keeps only a pointer to it.
    tracker = new Modal_Tracker;
    tracker->Register();
}

std::vector<wxDialog*> open_modal_dialogs()
{
    std::vector<wxDialog*> dialogs;
    if (tracker)
        for (const wxWeakRef<wxDialog>& d : tracker->open)
            if (d && d->IsModal() && std::find(dialogs.begin(), dialogs.end(), d.get()) == dialogs.end())
                dialogs.push_back(d.get());
    // Those opened before the tracking began are around the others.
    std::vector<wxDialog*> earlier;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window);
            dialog && dialog->IsModal() && std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end())
            earlier.push_back(dialog);
    dialogs.insert(dialogs.begin(), earlier.begin(), earlier.end());
    return dialogs;
}

wxDialog* innermost_modal_dialog()
{
    const std::vector<wxDialog*> dialogs = open_modal_dialogs();
    return dialogs.empty() ? nullptr : dialogs.back();
}

bool window_still_open(wxWindow* window)
{
    return window && !window->IsBeingDeleted() && !(wxTheApp && wxTheApp->IsScheduledForDestruction(window));
}

bool holds_input(wxWindow* window)
{
    const Gtk_Grabs& gtk = gtk_grabs();
    return gtk.ready() && window && window->GetHandle() && gtk.has(window->GetHandle());
}

void restore_modal_input()
{
    const Gtk_Grabs& gtk = gtk_grabs();
    if (!gtk.ready())
        return;
    std::vector<void*> holders;
    for (wxDialog* dialog : open_modal_dialogs())
        if (usable(dialog))
            holders.push_back(dialog->GetHandle());
    if (holders.empty())
        return;
    void* const current = gtk.current();
    // Something of GTK's own holds the input above them (a native message box, an open
    // list): it gives it back to them when it ends.
    if (current && std::find(holders.begin(), holders.end(), current) == holders.end())
        return;
    const bool in_order = current == holders.back() &&
                          std::all_of(holders.begin(), holders.end(), [&](void* w) { return gtk.has(w) != 0; });
    if (in_order)
        return;
    // GTK stacks the grabs: taken again from the outermost in, the innermost is on top.
    for (void* w : holders)
        if (gtk.has(w))
            gtk.remove(w);
    for (void* w : holders)
        gtk.add(w);
}

Input_Lock::Input_Lock(wxWindow* holder)
{
    track_modal_dialogs();
    wxWindow* const keep = holder ? wxGetTopLevelParent(holder) : nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        if (window == keep || window->IsBeingDeleted() || !window->IsShown() || !window->IsEnabled())
            continue;
        window->Disable();
        disabled.emplace_back(window);
    }
}

Input_Lock::~Input_Lock() { release(); }

void Input_Lock::release()
{
    if (!held)
        return;
    held = false;
    for (const wxWeakRef<wxWindow>& window : disabled)
        if (window && !window->IsBeingDeleted())
            window->Enable();
    disabled.clear();
    restore_modal_input();
}

std::vector<wxWindow*> Input_Lock::disabled_windows() const
{
    std::vector<wxWindow*> windows;
    for (const wxWeakRef<wxWindow>& window : disabled)
        if (window)
            windows.push_back(window.get());
    return windows;
}

} // namespace Orvantel::Widgets
