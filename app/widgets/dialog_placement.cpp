#include "app/widgets/dialog_placement.h"
#include "app/widgets/widget_helpers.h"

#include "app/log.h"
#include "app/widgets/modality.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/time.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace Orvantel::Widgets {

namespace {

wxWindow* centre_of(wxTopLevelWindow* window, wxWindow* parent)
{
    if (parent)
        return parent;
    if (wxWindow* own = window->GetParent())
        return wxGetTopLevelParent(own);
    // Without a parent of its own a dialog stands over the window it was opened from, as the
    // toolkit's modal loop takes it.
    if (auto* dialog = dynamic_cast<wxDialog*>(window))
        if (wxWindow* opener = dialog->GetParentForModalDialog(nullptr, 0); opener && opener != window)
            return opener;
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top != window && top && top->IsShown() ? top : nullptr;
}

// What the window's content needs, and as wide as its title bar shows its whole title (the
// window manager cuts a title short in a narrower window, beside its buttons).
wxSize content_size(wxTopLevelWindow* window, wxSizer* sizer)
{
    wxSize needed = sizer->GetMinSize();
    const wxString title = window->GetTitle();
    if (!title.empty()) {
        // The window manager's title font is its own, bold and often larger: a quarter more,
        // and the room of its buttons.
        const int title_width = window->GetTextExtent(title).x * 5 / 4 + 110;
        needed.x = std::max(needed.x, title_width);
    }
    return needed;
}

// Whether the client area had to grow to what the sizer needs.
bool grow_to_content(wxTopLevelWindow* window)
{
    wxSizer* sizer = window->GetSizer();
    if (!sizer)
        return false;
    const wxSize needed = content_size(window, sizer);
    // The smallest size is given again each time: the toolkit keeps it as a frame size, which
    // leaves the client area short once the window manager's frame turns out larger.
    window->SetMinClientSize(needed);
    const wxSize now = window->GetClientSize();
    if (now.x >= needed.x && now.y >= needed.y)
        return false;
    window->SetClientSize(wxSize(std::max(now.x, needed.x), std::max(now.y, needed.y)));
    window->Layout();
    return true;
}

// A bordered panel's best size taken before the window was realised left out its border.
void forget_best_sizes(wxWindow* window)
{
    window->InvalidateBestSize();
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            forget_best_sizes(child);
}

} // namespace

wxTopLevelWindow* shown_stay_on_top_window(const wxWindow* except)
{
    wxTopLevelWindow* found = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (window != except && window->IsShown() && window->HasFlag(wxSTAY_ON_TOP) && !window->IsBeingDeleted())
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(window))
                found = top;
    return found;
}

namespace {

class Stay_On_Top_Hook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        // Its check and radio buttons as wide as their labels in the font they show.
        if (dialog && fit_buttons_to_their_font(dialog) && dialog->GetSizer()) {
            grow_to_content(dialog);
            dialog->Layout();
        }
        if (dialog && !dialog->HasFlag(wxSTAY_ON_TOP) && shown_stay_on_top_window(dialog)) {
            dialog->SetWindowStyleFlag(dialog->GetWindowStyleFlag() | wxSTAY_ON_TOP);
            raised.insert(dialog);
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        // A dialog shown again later, when nothing stays on top, stands like any other.
        if (raised.erase(dialog))
            dialog->SetWindowStyleFlag(dialog->GetWindowStyleFlag() & ~long(wxSTAY_ON_TOP));
    }

private:
    std::set<wxDialog*> raised;
};

} // namespace

void keep_modal_dialogs_above_stay_on_top()
{
    // Lives as long as the program; the toolkit keeps only a pointer to it.
    static Stay_On_Top_Hook* hook = [] {
        auto* h = new Stay_On_Top_Hook;
        h->Register();
        return h;
    }();
    (void)hook;
}

void once_shown(wxTopLevelWindow* window, std::function<void()> action)
{
    if (!window || !action)
        return;
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    window->Bind(wxEVT_SHOW, [window, pending](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown() || !*pending)
            return;
        // After the show has reached the window manager: the next turn of the event loop (in
        // a modal dialog, its own loop).
        wxWeakRef<wxTopLevelWindow> self(window);
        window->CallAfter([self, pending] {
            if (!self || self->IsBeingDeleted() || !self->IsShown() || !*pending)
                return;
            const std::function<void()> run = std::exchange(*pending, nullptr);
            run();
        });
    });
}

void fit_and_centre_now(wxTopLevelWindow* window, wxWindow* parent)
{
    if (!window)
        return;
    forget_best_sizes(window);
    // Fitted afresh to what it shows now, as each opening builds it.
    if (wxSizer* sizer = window->GetSizer()) {
        const wxSize needed = content_size(window, sizer);
        window->SetMinClientSize(needed);
        if (window->GetClientSize() != needed)
            window->SetClientSize(needed);
    }
    window->Layout();
    wxWindow* over = centre_of(window, parent);
    int display = wxDisplay::GetFromWindow(over ? over : window);
    if (display == wxNOT_FOUND)
        display = 0;
    const wxRect screen = wxDisplay(unsigned(display)).GetClientArea();
    const wxRect around = over ? over->GetScreenRect() : screen;
    const wxSize size = window->GetSize();
    wxPoint at(around.x + (around.width - size.x) / 2, around.y + (around.height - size.y) / 2);
    // Kept on the screen, its title bar first.
    at.x = std::max(screen.x, std::min(at.x, screen.GetRight() + 1 - size.x));
    at.y = std::max(screen.y, std::min(at.y, screen.GetBottom() + 1 - size.y));
    window->Move(at);
}

void place_on_parent(wxTopLevelWindow* window, wxWindow* parent)
{
    if (!window)
        return;
    keep_modal_dialogs_above_stay_on_top();
    track_modal_dialogs();
    // What the toolkit takes the window manager's frame to be at the last fit; it learns the
    // real frame only once the window is mapped, and then resizes the window by the change.
    struct Placement {
        wxWeakRef<wxWindow> over;
        bool had_parent = false;
        bool pending = false;
        wxSize frame;
        // Where the last fit put the window, and until when a move by someone else (the
        // window manager placing it under the pointer as it maps it, after our own move) is
        // taken back, and how many were.
        wxPoint placed_at;
        wxSize placed_size;   // the size the last fit centred
        wxLongLong guard_until = 0;
        int taken_back = 0;
        bool late_move_logged = false;
        bool activated = false;
    };
    auto placement = std::make_shared<Placement>();
    placement->over = parent;
    placement->had_parent = parent != nullptr;
    auto fit = [placement](wxTopLevelWindow* w) {
        if (placement->had_parent && !placement->over)
            return;
        fit_and_centre_now(w, placement->over.get());
        placement->frame = w->GetSize() - w->GetClientSize();
        placement->placed_at = w->GetPosition();
        placement->placed_size = w->GetSize();
    };
    // Whether the window is still being placed: until its first activation no user has had it
    // in hand, and the window manager's moves just after it (and after one another) are its own.
    auto placing = [placement] {
        return placement->guard_until != 0 &&
               (!placement->activated || wxGetLocalTimeMillis() <= placement->guard_until);
    };
    fit(window);
    window->Bind(wxEVT_SHOW, [window, placement, fit](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown())
            return;
        placement->guard_until = wxGetLocalTimeMillis() + 1500;
        placement->taken_back = 0;
        placement->late_move_logged = false;
        placement->activated = false;
        wxWeakRef<wxTopLevelWindow> self(window);
        window->CallAfter([self, fit] {
            if (self)
                fit(self.get());
        });
    });
    // Mapping can come after the fit above on a busy display, and the window manager then
    // places the window where it likes (in more than one step, on a loaded one): such moves
    // just after it was shown, and just after one of them, are taken back (ten at most). A
    // user's own move later is left alone.
    window->Bind(wxEVT_MOVE, [window, placement, fit, placing](wxMoveEvent& event) {
        event.Skip();
        if (!window->IsShown() || window->GetPosition() == placement->placed_at)
            return;
        const wxPoint now = window->GetPosition();
        const std::string where = std::to_string(now.x) + "," + std::to_string(now.y) + " (placed at " +
                                  std::to_string(placement->placed_at.x) + "," +
                                  std::to_string(placement->placed_at.y) + ")";
        if (!placing()) {
            // Only the first: a user dragging the window moves it many times.
            if (!std::exchange(placement->late_move_logged, true))
                log_line("[UI] " + window->GetTitle().utf8_string() + " first moved after its placement to " + where,
                         Log_Level::info);
            return;
        }
        log_line("[UI] " + window->GetTitle().utf8_string() + " moved by the window manager to " + where +
                     ", taken back",
                 Log_Level::info);
        // The window manager is still placing it: the guard runs on from this move.
        if (++placement->taken_back >= 10)
            placement->guard_until = 0;
        else
            placement->guard_until = std::max(placement->guard_until, wxGetLocalTimeMillis() + 1500);
        wxWeakRef<wxTopLevelWindow> self(window);
        window->CallAfter([self, fit] {
            if (self)
                fit(self.get());
        });
    });
    // On a loaded display the window can be mapped, and so placed by the window manager, well
    // after it was shown: the guard runs on from its first activation, which follows the mapping.
    window->Bind(wxEVT_ACTIVATE, [placement](wxActivateEvent& event) {
        event.Skip();
        if (!event.GetActive() || placement->activated)
            return;
        placement->activated = true;
        if (placement->guard_until != 0)
            placement->guard_until = std::max(placement->guard_until, wxGetLocalTimeMillis() + 1500);
    });
    // A frame that turned out different gets the fit again; a window that came out shorter
    // than its content grows back and is centred again (a user's own larger size is left
    // alone). While it is being placed, a window whose size changed since it was centred (its
    // first fit can see the few pixels of a window not yet sized) is centred again.
    window->Bind(wxEVT_SIZE, [window, placement, fit, placing](wxSizeEvent& event) {
        // Shorter than its content (GTK keeps the window's outer size when the window
        // manager's frame turns out larger than it took it to be): the content stands at the
        // size it needs until the fit below grows the window back, rather than each row being
        // squeezed under its least height for that moment.
        wxSizer* sizer = window->IsShown() ? window->GetSizer() : nullptr;
        const wxSize client = window->GetClientSize();
        const wxSize least = sizer ? sizer->GetMinSize() : wxSize();
        if (sizer && (client.x < least.x || client.y < least.y))
            sizer->SetDimension(wxPoint(0, 0), wxSize(std::max(client.x, least.x), std::max(client.y, least.y)));
        else
            event.Skip();
        if (placement->pending || !window->IsShown())
            return;
        placement->pending = true;
        wxWeakRef<wxTopLevelWindow> self(window);
        window->CallAfter([self, placement, fit, placing] {
            placement->pending = false;
            if (!self)
                return;
            if (self->GetSize() - self->GetClientSize() != placement->frame || grow_to_content(self.get()) ||
                (placing() && self->GetSize() != placement->placed_size))
                fit(self.get());
        });
    });
}

namespace {

// The shown, usable button labelled Cancel (its id differs from dialog to dialog).
wxButton* find_cancel(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        if (auto* button = dynamic_cast<wxButton*>(child))
            if (button->GetLabelText().CmpNoCase("Cancel") == 0 && button->IsShownOnScreen() && button->IsEnabled())
                return button;
        if (wxButton* inner = find_cancel(child))
            return inner;
    }
    return nullptr;
}

} // namespace

void close_on_escape(wxDialog* dialog)
{
    if (!dialog)
        return;
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers()) {
            event.Skip();
            return;
        }
        wxButton* cancel = find_cancel(dialog);
        if (cancel) {
            wxCommandEvent click(wxEVT_BUTTON, cancel->GetId());
            click.SetEventObject(cancel);
            cancel->GetEventHandler()->ProcessEvent(click);
        } else {
            dialog->Close();
        }
    });
}

} // namespace Orvantel::Widgets
