#include "app/widgets/dialog_placement.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>

namespace Orvantel::Widgets {

namespace {

wxWindow* centre_of(wxTopLevelWindow* window, wxWindow* parent)
{
    if (parent)
        return parent;
    if (wxWindow* own = window->GetParent())
        return wxGetTopLevelParent(own);
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top != window && top && top->IsShown() ? top : nullptr;
}

// Whether the client area had to grow to what the sizer needs.
bool grow_to_content(wxTopLevelWindow* window)
{
    wxSizer* sizer = window->GetSizer();
    if (!sizer)
        return false;
    const wxSize needed = sizer->GetMinSize();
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

} // namespace

// A bordered panel's best size taken before the window was realised left out its border.
void forget_best_sizes(wxWindow* window)
{
    window->InvalidateBestSize();
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            forget_best_sizes(child);
}

void fit_and_centre_now(wxTopLevelWindow* window, wxWindow* parent)
{
    if (!window)
        return;
    forget_best_sizes(window);
    if (!grow_to_content(window))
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
    fit_and_centre_now(window, parent);
    wxWeakRef<wxWindow> over(parent);
    const bool had_parent = parent != nullptr;
    window->Bind(wxEVT_SHOW, [window, over, had_parent](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown())
            return;
        wxWeakRef<wxTopLevelWindow> self(window);
        window->CallAfter([self, over, had_parent] {
            if (self && (!had_parent || over))
                fit_and_centre_now(self.get(), over.get());
        });
    });
    // The frame's size may become known only after that: a shown window that comes out
    // shorter than its content grows back (a user's own larger size is left alone).
    auto pending = std::make_shared<bool>(false);
    window->Bind(wxEVT_SIZE, [window, pending](wxSizeEvent& event) {
        event.Skip();
        if (*pending || !window->IsShown())
            return;
        *pending = true;
        wxWeakRef<wxTopLevelWindow> self(window);
        window->CallAfter([self, pending] {
            *pending = false;
            if (self)
                grow_to_content(self.get());
        });
    });
}

void close_on_escape(wxDialog* dialog)
{
    if (!dialog)
        return;
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers()) {
            event.Skip();
            return;
        }
        constexpr int cancel_id = 10001;
        auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(cancel_id));
        if (cancel && cancel->IsShownOnScreen() && cancel->IsEnabled()) {
            wxCommandEvent click(wxEVT_BUTTON, cancel_id);
            click.SetEventObject(cancel);
            cancel->GetEventHandler()->ProcessEvent(click);
        } else {
            dialog->Close();
        }
    });
}

} // namespace Orvantel::Widgets
