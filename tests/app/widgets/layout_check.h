#pragma once
// What a user sees of a window, as a check every window test can call once the window is on
// the screen: each shown control lies fully inside its ancestors and is at least as tall as
// it needs, each dialog stands on the screen centred on its parent and shows its buttons with
// their labels, a message box shows the text it was given. Each check returns the faults it
// found, one readable line each (empty: the window is as it should be), so a test prints
// them all at once.
//
// Widths count as heights do: a window narrower inside than its sizer needs, or a control
// narrower than its best width (or the most its maker allowed it), is a fault.
//
// A window that really scrolls (a column with a scroll rate, a list, a multi-line text) takes
// the size its parent gives it, and what lies below it is checked against what it shows
// (scroll it to the part to check first); the check goes no further up than such a window.
// Also the window checked and the windows between it and the first such window above it must
// lie inside that window's visible width: a control cut off at a scrolled column's edge is a
// fault, one scrolled out of view above or below is not.
#include "app/widgets/widget_helpers.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/glcanvas.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Orv_Test {

// "wxButton 'OK' (id 10000) at 12,40 100x5"
inline std::string describe(const wxWindow* w)
{
    std::string out = w->GetClassInfo() ? wxString(w->GetClassInfo()->GetClassName()).utf8_string() : "window";
    wxString label = w->GetLabel();
    label.Replace("\n", " ");
    if (label.length() > 40)
        label = label.Left(37) + "...";
    if (!label.empty())
        out += " '" + label.utf8_string() + "'";
    out += " (id " + std::to_string(w->GetId()) + ")";
    const wxRect r = w->GetScreenRect();
    out += " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
    return out;
}

// A window whose content moves under it: what lies outside its client area is scrolled out of
// view, not clipped, and its own height is whatever its parent gives it.
inline bool scrolls_its_content(const wxWindow* w)
{
    if (const auto* helper = dynamic_cast<const wxScrollHelperBase*>(w)) {
        int x = 0, y = 0;
        helper->GetScrollPixelsPerUnit(&x, &y);
        if (x > 0 || y > 0)
            return true;
    }
    if (dynamic_cast<const wxListBox*>(w) || dynamic_cast<const wxListCtrl*>(w) ||
        dynamic_cast<const wxTreeCtrl*>(w) || dynamic_cast<const wxDataViewCtrl*>(w) ||
        dynamic_cast<const wxGLCanvas*>(w))
        return true;
    if (const auto* text = dynamic_cast<const wxTextCtrl*>(w))
        return text->IsMultiLine();
    return false;
}

namespace detail {

inline bool inside(const wxRect& inner, const wxRect& outer, int slack)
{
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.GetRight() <= outer.GetRight() + slack && inner.GetBottom() <= outer.GetBottom() + slack;
}

inline wxRect client_on_screen(const wxWindow* w)
{
    return wxRect(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize());
}

inline bool inside_across(const wxRect& inner, const wxRect& outer, int slack)
{
    return inner.x >= outer.x - slack && inner.GetRight() <= outer.GetRight() + slack;
}

// `top` and what holds it, up to the first window that scrolls: each inside that window's
// visible width.
inline void check_across_scroller(const wxWindow* top, std::vector<std::string>& faults)
{
    if (top->IsTopLevel())
        return;
    const wxWindow* scroller = nullptr;
    for (const wxWindow* a = top->GetParent(); a && !a->IsTopLevel(); a = a->GetParent())
        if (scrolls_its_content(a)) {
            scroller = a;
            break;
        }
    if (!scroller)
        return;
    for (const wxWindow* w = top; w != scroller; w = w->GetParent())
        if (!inside_across(w->GetScreenRect(), client_on_screen(scroller), 1)) {
            faults.push_back(describe(w) + " is cut off at the visible width of " + describe(scroller));
            return;
        }
}

inline void check_window(const wxWindow* w, const wxWindow* top, std::vector<std::string>& faults)
{
    if (!w->IsShownOnScreen())
        return;
    if (w != top) {
        const wxRect rect = w->GetScreenRect();
        for (const wxWindow* a = w->GetParent(); a; a = a->GetParent()) {
            if (!inside(rect, client_on_screen(a), 1)) {
                faults.push_back(describe(w) + " reaches outside " + describe(a));
                break;
            }
            if (a == top || a->IsTopLevel() || scrolls_its_content(a))
                break;
        }
    }
    if (!scrolls_its_content(w)) {
        // A window that lays out its children needs its sizer's height; a control needs its
        // best height (or the most its maker allowed it).
        if (wxSizer* sizer = w->GetSizer()) {
            // Across, the items side by side at their least widths: a box sizer lays out the
            // items that share a row by proportion at those widths too.
            const wxSize needed(sizer_least_width(sizer), sizer->GetMinSize().y);
            if (w->GetClientSize().y < needed.y)
                faults.push_back(describe(w) + " is " + std::to_string(w->GetClientSize().y) +
                                 " px high inside, its content needs " + std::to_string(needed.y));
            if (w->GetClientSize().x < needed.x)
                faults.push_back(describe(w) + " is " + std::to_string(w->GetClientSize().x) +
                                 " px wide inside, its content needs " + std::to_string(needed.x));
        } else if (w != top && w->GetChildren().empty()) {
            wxSize needed = w->GetBestSize();
            // A text field's own best width is a number of characters GTK picks; it needs the
            // width of what it holds.
            if (const auto* field = dynamic_cast<const wxTextCtrl*>(w))
                needed.x = std::min(needed.x, field->GetTextExtent(field->GetValue()).x + 8);
            if (w->GetMaxSize().y > 0 && w->GetMaxSize().y < needed.y)
                needed.y = w->GetMaxSize().y;
            if (w->GetMaxSize().x > 0 && w->GetMaxSize().x < needed.x)
                needed.x = w->GetMaxSize().x;
            if (w->GetSize().y < needed.y)
                faults.push_back(describe(w) + " is " + std::to_string(w->GetSize().y) + " px high, it needs " +
                                 std::to_string(needed.y));
            if (w->GetSize().x < needed.x)
                faults.push_back(describe(w) + " is " + std::to_string(w->GetSize().x) + " px wide, it needs " +
                                 std::to_string(needed.x));
        }
    }
    if (const auto* button = dynamic_cast<const wxButton*>(w)) {
        const wxString label = button->GetLabelText();
        if (label.empty() && !button->GetBitmap().IsOk())
            faults.push_back(describe(w) + " shows no label");
        else if (!label.empty() && button->GetSize().x < button->GetTextExtent(label).x)
            faults.push_back(describe(w) + " is narrower than its label");
    }
    for (const wxWindow* child : w->GetChildren())
        if (!child->IsTopLevel())
            check_window(child, top, faults);
}

inline std::string squeezed(wxString text)
{
    text.Replace("\n", " ");
    wxString out;
    bool space = false;
    for (wxUniChar c : text) {
        if (c == ' ' || c == '\t') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out.utf8_string();
}

inline const wxStaticText* find_text(const wxWindow* w, const std::string& wanted)
{
    if (const auto* label = dynamic_cast<const wxStaticText*>(w))
        if (squeezed(label->GetLabelText()) == wanted)
            return label;
    for (const wxWindow* child : w->GetChildren())
        if (const wxStaticText* found = find_text(child, wanted))
            return found;
    return nullptr;
}

} // namespace detail

// Every shown window below `top` (and `top` itself) as described above.
inline std::vector<std::string> layout_faults(const wxWindow* top)
{
    std::vector<std::string> faults;
    if (!top)
        return {"no window"};
    if (!top->IsShownOnScreen())
        return {describe(top) + " is not shown"};
    detail::check_across_scroller(top, faults);
    detail::check_window(top, top, faults);
    return faults;
}

// A dialog as a user meets it: its layout, fully on its screen, centred on `parent` (its own
// parent when null; with none, the screen) unless the screen's edge holds it back.
inline std::vector<std::string> dialog_faults(const wxTopLevelWindow* dialog, const wxWindow* parent = nullptr)
{
    std::vector<std::string> faults = layout_faults(dialog);
    if (!dialog || !dialog->IsShownOnScreen())
        return faults;
    if (!parent)
        parent = dialog->GetParent();
    const wxRect rect = dialog->GetScreenRect();
    const int display = wxDisplay::GetFromWindow(dialog);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    if (!detail::inside(rect, screen, 0))
        faults.push_back(describe(dialog) + " is not fully on the screen " + std::to_string(screen.width) + "x" +
                         std::to_string(screen.height));
    const wxRect around = parent ? parent->GetScreenRect() : screen;
    const wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
    const wxPoint wanted(around.x + around.width / 2, around.y + around.height / 2);
    // The window manager's frame shifts a window by its title bar; a screen edge may hold it.
    constexpr int slack = 40;
    const bool x_ok = std::abs(centre.x - wanted.x) <= slack || rect.x <= screen.x + slack ||
                      rect.GetRight() >= screen.GetRight() - slack;
    const bool y_ok = std::abs(centre.y - wanted.y) <= slack || rect.y <= screen.y + slack ||
                      rect.GetBottom() >= screen.GetBottom() - slack;
    if (!x_ok || !y_ok)
        faults.push_back(describe(dialog) + " is not centred on " +
                         (parent ? describe(parent) : std::string("the screen")));
    return faults;
}

// A message box: a dialog as above that shows `text` whole in one of its labels.
inline std::vector<std::string> message_box_faults(const wxTopLevelWindow* box, const wxString& text)
{
    std::vector<std::string> faults = dialog_faults(box);
    if (!box)
        return faults;
    const wxStaticText* label = detail::find_text(box, detail::squeezed(text));
    if (!label)
        faults.push_back(describe(box) + " shows no label with its text");
    else if (!label->IsShownOnScreen() || label->GetSize().x < label->GetBestSize().x ||
             label->GetSize().y < label->GetBestSize().y)
        faults.push_back(describe(label) + " does not show all of its text");
    return faults;
}

// The faults one per line, for a failure message.
inline std::string joined(const std::vector<std::string>& faults)
{
    std::string out;
    for (const std::string& f : faults)
        out += "\n  " + f;
    return out;
}

} // namespace Orv_Test
