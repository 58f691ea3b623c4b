/*
 * Creates the program's standard controls and works out the sizes they need. The create functions
 * build a control under the given parent, which then owns it, and set its font and size limits so
 * that rows look alike. The rest measures finished controls: drop-down lists are fitted to their
 * entries, check and radio buttons to their own font, groups of windows to their largest member,
 * and a sizer's least width is summed from its items. Some measurements and limits are kept in
 * static variables without a lock, so call these functions from the main thread only.
 */
#include "app/widgets/widget_helpers.h"

#include "app/gui_helpers.h"

#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_fonts.h"

#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include <dlfcn.h>

#include <algorithm>
#include <iterator>
#include <map>

long fixed_button_border_style = wxBORDER_SIMPLE;
// Read each time create_panel makes a panel with a border, so a change reaches only the panels
// made after it.
long fixed_panel_border_style = wxBORDER_SIMPLE;

namespace Orvantel::Widgets {

wxFont widget_font(int points, wxFontFamily family)
{
    // A family other than the fixed-pitch one becomes the default family. The addition is read at
    // each call: 10 points with an addition of 2 give 12, while fonts made earlier keep their
    // size.
    return wxFont(points + font_size_addition, family == wxFONTFAMILY_MODERN ? wxFONTFAMILY_MODERN : wxFONTFAMILY_DEFAULT,
                  wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString);
}

} // namespace Orvantel::Widgets

namespace {
// A -1 leaves that direction open: the first sets no least height, the second no greatest width.
const wxSize min_width_50(50, -1);
const wxSize max_height_30(-1, 30);
} // namespace

wxPanel* create_default_panel(wxWindow* parent, wxSizer* sizer)
{
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, panel_border_style | wxTAB_TRAVERSAL,
                              "Orv-Default-Panel");
    // The panel takes the sizer over and deletes it with itself, so one sizer must not be given to
    // two panels.
    panel->SetSizer(sizer);
    return panel;
}

wxPanel* create_panel(wxWindow* parent, wxSizer* sizer, bool borderless)
{
    // Asking for no border overrides the program-wide border style; Tab moves between the children
    // either way.
    const long style = (borderless ? long(wxBORDER_NONE) : fixed_panel_border_style) | wxTAB_TRAVERSAL;
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style, "panel");
    panel->SetSizer(sizer);
    return panel;
}

qzStaticText* create_static_text(wxWindow* parent, const wxString& label, const wxFont& font)
{
    auto* text = new qzStaticText(parent, wxID_ANY, label, true);
    // Set through set_font rather than SetFont, so that the copy get_font returns matches the font
    // on screen.
    text->set_font(font);
    return text;
}

wxButton* create_button(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font, long style)
{
    auto* button = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                                wxDefaultValidator, "button");
    button->SetFont(font);
    button->SetMinSize(wxDefaultSize);
    button->SetMaxSize(max_height_30);
    // The label comes after the font, so it is measured in the font it is shown in. With no least
    // size set, the button takes its natural width and is at most 30 high.
    button->SetLabel(label);
    return button;
}

// Like create_button, but both limits are the caller's; the usual height limit of 30 is not
// applied.
wxButton* create_button_list(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& min_size,
                             const wxSize& max_size, const wxFont& font, long style)
{
    auto* button = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                                wxDefaultValidator, "button");
    button->SetFont(font);
    button->SetMinSize(min_size);
    button->SetMaxSize(max_size);
    button->SetLabel(label);
    return button;
}

namespace {
wxTextCtrl* make_text(wxWindow* parent, wxWindowID id, long style, const wxValidator& validator)
{
    return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style, validator, "text");
}
} // namespace

wxTextCtrl* create_text_ctrl(wxWindow* parent, wxWindowID id, const wxFont& font, bool editable)
{
    auto* text = make_text(parent, id, text_border_style, wxDefaultValidator);
    text->SetFont(font);
    text->SetMinSize(min_width_50);
    text->SetMaxSize(max_height_30);
    // A field that is not editable still lets the user select and copy its text, which a disabled
    // one would not.
    text->SetEditable(editable);
    return text;
}

// The control keeps its own clone of the validator, so the caller may pass a temporary one.
wxTextCtrl* create_text_ctrl_validated(wxWindow* parent, wxWindowID id, const wxValidator& validator,
                                       const wxFont& font, bool natural_width)
{
    auto* text = make_text(parent, id, text_border_style, validator);
    text->SetFont(font);
    // A least width that has been set replaces the toolkit's best width in the layout, so the
    // field may shrink to 50. Without it the field keeps its natural width.
    if (!natural_width) text->SetMinSize(min_width_50);
    text->SetMaxSize(max_height_30);
    return text;
}

wxTextCtrl* create_text_ctrl_styled(wxWindow* parent, wxWindowID id, const wxValidator& validator,
                                    const wxFont& font, long extra_style)
{
    // The extra style is added to the common border style and does not replace it.
    auto* text = make_text(parent, id, text_border_style | extra_style, validator);
    text->SetFont(font);
    text->SetMinSize(min_width_50);
    text->SetMaxSize(max_height_30);
    return text;
}

wxTextCtrl* create_text_ctrl_sized(wxWindow* parent, wxWindowID id, const wxSize& min_size, const wxSize& max_size,
                                   const wxFont& font)
{
    auto* text = make_text(parent, id, text_border_style, wxDefaultValidator);
    text->SetFont(font);
    text->SetMinSize(min_size);
    text->SetMaxSize(max_size);
    return text;
}

wxTextCtrl* create_text_ctrl_plain(wxWindow* parent, wxWindowID id, const wxValidator& validator,
                                   const wxSize& min_size, const wxSize& max_size, const wxFont& font)
{
    auto* text = make_text(parent, id, text_border_style, validator);
    text->SetFont(font);
    text->SetMinSize(min_size);
    text->SetMaxSize(max_size);
    return text;
}

wxChoice* create_choice(wxWindow* parent, wxWindowID id, const wxFont& font)
{
    // Made without entries and with a least width of 50. Entries added later do not raise that
    // width by themselves; fit_choice_to_entries does, once they are in.
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                "choice");
    choice->SetFont(font);
    choice->SetMinSize(min_width_50);
    choice->SetMaxSize(max_height_30);
    return choice;
}

void fit_choice_to_entries(wxChoice* choice)
{
    if (!choice)
        return;
    // The toolkit caches the best size, and the entries may have changed since it was measured.
    choice->InvalidateBestSize();
    const int height = choice->GetMinSize().y;
    // The toolkit's best width is the widest entry's.
    choice->SetMinSize(wxSize(-1, height));
    // The least width still holds for short or missing entries: a best width of 35 gives 50, one
    // of 180 gives 180. The height limit is put back unchanged.
    choice->SetMinSize(wxSize(std::max(min_width_50.x, choice->GetBestSize().x), height));
}

namespace {

// GTK's combo box measures and draws its entries with text cells: told to ellipsize, a cell
// asks for the width of an ellipsis only, and shortens its text to what it is given. The
// toolkit keeps GTK to itself, so its functions are looked up in the running program.
void ellipsize_entries(wxChoice* choice)
{
    using get_cells_fn = void* (*)(void*);
    using list_free_fn = void (*)(void*);
    using object_set_fn = void (*)(void*, const char*, ...);
    using type_fn = unsigned long (*)();
    using is_a_fn = int (*)(void*, unsigned long);
    static const auto get_cells = reinterpret_cast<get_cells_fn>(dlsym(RTLD_DEFAULT, "gtk_cell_layout_get_cells"));
    static const auto list_free = reinterpret_cast<list_free_fn>(dlsym(RTLD_DEFAULT, "g_list_free"));
    static const auto object_set = reinterpret_cast<object_set_fn>(dlsym(RTLD_DEFAULT, "g_object_set"));
    static const auto text_type = reinterpret_cast<type_fn>(dlsym(RTLD_DEFAULT, "gtk_cell_renderer_text_get_type"));
    static const auto layout_type = reinterpret_cast<type_fn>(dlsym(RTLD_DEFAULT, "gtk_cell_layout_get_type"));
    static const auto is_a = reinterpret_cast<is_a_fn>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    void* widget = choice ? static_cast<void*>(choice->GetHandle()) : nullptr;
    // Without GTK, or when the widget has no cell layout, nothing is changed: the cell call below
    // is valid only for a widget of that type.
    if (!widget || !get_cells || !list_free || !object_set || !text_type || !layout_type || !is_a ||
        !is_a(widget, layout_type()))
        return;
    // Mirrors the layout of GLib's GList, whose nodes are read directly, so the three members must
    // stay in this order.
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    constexpr int pango_ellipsize_end = 3;
    auto* cells = static_cast<List*>(get_cells(widget));
    // Only text cells have the ellipsize property, so other cells are passed over. The property
    // list ends with a null that is cast to a pointer, because a plain 0 would go through the
    // variable arguments as an int.
    for (List* at = cells; at; at = at->next)
        if (at->data && is_a(at->data, text_type()))
            object_set(at->data, "ellipsize", pango_ellipsize_end, static_cast<void*>(nullptr));
    // Frees the list nodes alone; the cells still belong to the widget.
    list_free(cells);
}

void show_selection_as_tip(wxChoice* choice, int most)
{
    const int selected = choice->GetSelection();
    const wxString text = selected == wxNOT_FOUND ? wxString() : choice->GetString(unsigned(selected));
    // With a limit of 200, an entry 161 pixels wide gets a tip (161 + 40 is over 200) and one of
    // 160 does not. With nothing selected the text is empty, and an earlier tip is taken away.
    const bool shortened = !text.empty() && choice->GetTextExtent(text).x + 40 > most;
    const wxString tip = shortened ? text : wxString();
    if (choice->GetToolTipText() != tip) {
        if (tip.empty())
            choice->UnsetToolTip();
        else
            choice->SetToolTip(tip);
    }
}

} // namespace

void fit_choice_to_entries(wxChoice* choice, int most)
{
    if (!choice)
        return;
    // A limit of zero or less means no limit, and the fit goes by the entries alone.
    if (most <= 0) {
        fit_choice_to_entries(choice);
        return;
    }
    ellipsize_entries(choice);
    choice->InvalidateBestSize();
    const int height = choice->GetMinSize().y;
    choice->SetMinSize(wxSize(-1, height));
    const int wanted = std::max(min_width_50.x, choice->GetBestSize().x);
    // The limit is applied last: with 200, best widths of 35, 120 and 260 give 50, 120 and 200. A
    // limit under 50 therefore wins over the usual least width.
    choice->SetMinSize(wxSize(std::min(wanted, most), height));
    show_selection_as_tip(choice, most);
    // The limit each fitted choice was given (main thread only): the choice the user changes
    // shows its new entry as the tip.
    static std::map<wxChoice*, int> limits;
    // Looked up before the next line, which would add the entry. The handlers below are bound at
    // the first fit only; binding them at each fit would run them several times for one change.
    const bool first = limits.find(choice) == limits.end();
    limits[choice] = most;
    if (!first)
        return;
    auto on_change = [choice](wxCommandEvent& event) {
        event.Skip();
        // The limit is read from the map and not captured, so a later fit with another limit also
        // holds for the handler bound at the first.
        if (const auto at = limits.find(choice); at != limits.end())
            show_selection_as_tip(choice, at->second);
    };
    choice->Bind(wxEVT_CHOICE, on_change);
    choice->Bind(wxEVT_COMBOBOX, on_change);
    // Without the erase, a new choice created at the same address would pass for one already
    // fitted and never get its handlers. Destroy events of child windows travel up to their
    // parents, hence the test of the event's object.
    choice->Bind(wxEVT_DESTROY, [choice](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == choice)
            limits.erase(choice);
    });
}

int choice_width_limit(const wxWindow* choice)
{
    // A character width of 8 gives a limit of 224; without a window to ask, it is 200.
    return choice ? choice->GetCharWidth() * 28 : 200;
}

wxChoice* create_choice_items(wxWindow* parent, wxWindowID id, const wxSize& min_size, const wxSize& max_size,
                              const wxFont& font)
{
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                                "choice");
    choice->SetFont(font);
    choice->SetMinSize(min_size);
    choice->SetMaxSize(max_size);
    return choice;
}

wxComboBox* create_combo_box(wxWindow* parent, wxWindowID id, const wxFont& font, bool process_enter)
{
    // Without the process-enter style the combo box sends no text-enter event, so an owner that
    // waits for Enter must ask for it.
    auto* combo = new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 process_enter ? wxTE_PROCESS_ENTER : 0, wxDefaultValidator, "comboBox");
    combo->SetFont(font);
    combo->SetMinSize(wxDefaultSize);
    combo->SetMaxSize(max_height_30);
    return combo;
}

wxSpinCtrl* create_spin_ctrl(wxWindow* parent, wxWindowID id, const wxFont& font, bool natural_size)
{
    auto* spin = new wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0, 100, 0, "wxSpinCtrl");
    spin->SetFont(font);
    if (!natural_size) {
        spin->SetMinSize(min_width_50);
        // Together with the least width this fixes the width at exactly 50. The range is 0 to 100
        // until the owner sets another.
        spin->SetMaxSize(wxSize(50, 30));
    }
    return spin;
}

wxSpinCtrlDouble* create_spin_ctrl_double(wxWindow* parent, wxWindowID id, const wxFont& font, bool natural_size)
{
    auto* spin = new wxSpinCtrlDouble(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 0.0, 100.0, 0.0, 1.0, "wxSpinCtrlDouble");
    spin->SetFont(font);
    // Only the height is limited here; unlike the whole-number field, this one keeps its natural
    // width in both cases.
    if (!natural_size) spin->SetMaxSize(max_height_30);
    return spin;
}

qzSlider* create_reset_slider(wxWindow* parent, wxWindowID id)
{
    // The last argument makes a reset arrive as a thumb release, the event that also ends a drag,
    // so one handler can serve both. The range of 0 to 10 holds until the owner sets its own.
    auto* slider = new qzSlider(parent, id, 0, 0, 10, true);
    slider->SetToolTip("Right click to reset to default");
    slider->SetMaxSize(max_height_30);
    return slider;
}

// A plain toolkit slider, without the right-click reset and the wheel blocking of qzSlider.
wxSlider* create_slider(wxWindow* parent, wxWindowID id, int value, int minimum, int maximum)
{
    return new wxSlider(parent, id, value, minimum, maximum, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
                        wxDefaultValidator, "slider");
}

wxCheckBox* create_check_box(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font,
                             bool box_first)
{
    // The right-align style puts the box to the right of its label.
    auto* check = new wxCheckBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 box_first ? 0 : wxALIGN_RIGHT, wxDefaultValidator, "check");
    check->SetFont(font);
    check->SetLabel(label);
    check->SetMinSize(wxDefaultSize);
    check->SetMaxSize(max_height_30);
    // Has to follow the font, the label and both limits: it measures the label in that font, keeps
    // within the height of 30, and raises a least size that SetMinSize would otherwise wipe out
    // again.
    fit_buttons_to_their_font(check);
    // Made with no label, the box is as wide as its square alone: until a sizer lays it out,
    // GTK would be asked to fit the label in that width.
    check->SetSize(check->GetEffectiveMinSize());
    return check;
}

namespace {

// What a check or radio button needs beside its label (the indicator, the spacing, the
// padding), as GTK measures a button of that kind in the toolkit's own style with a label of
// the toolkit's font: the same for every button of the kind, so measured once.
wxSize room_beside_label(wxWindow* button)
{
    const bool radio = dynamic_cast<wxRadioButton*>(button) != nullptr;
    static wxSize room[2] = {wxDefaultSize, wxDefaultSize};
    wxSize& kept = room[radio ? 1 : 0];
    // The default size, -1 by -1, marks a kind not measured yet. A measured room cannot equal it,
    // because both its parts are at least 0.
    if (kept != wxDefaultSize)
        return kept;
    wxWindow* parent = button->GetParent();
    // This zero is not kept, so a later button of the kind that has a parent is still measured.
    if (!parent)
        return wxSize(0, 0);
    const wxString probe_label = "Mg";
    wxControl* probe = radio ? static_cast<wxControl*>(new wxRadioButton(parent, wxID_ANY, probe_label))
                             : static_cast<wxControl*>(new wxCheckBox(parent, wxID_ANY, probe_label));
    probe->Hide();
    const wxSize measured = probe->GetBestSize();
    const wxFont toolkit = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxCoord width = 0, height = 0;
    probe->GetTextExtent(probe_label, &width, &height, nullptr, nullptr, &toolkit);
    // Removed before returning, because fit_buttons_to_their_font may be walking the children of
    // this same parent and must not come upon the probe.
    probe->Destroy();
    // A probe measured at 46 by 24 with a text of 20 by 17 leaves a room of 26 by 7. The probe's
    // own label drops out of the result, so its wording does not matter.
    kept = wxSize(std::max(0, measured.x - width), std::max(0, measured.y - height));
    return kept;
}

// The least size of a check or radio button in its own font: its label in that font and the
// room beside it, or GTK's own measure when that is more.
wxSize size_in_own_font(wxWindow* button)
{
    button->InvalidateBestSize();
    const wxSize measured = button->GetBestSize();
    const wxString label = button->GetLabel();
    const wxFont shown = button->GetFont();
    if (label.empty() || !shown.IsOk())
        return measured;
    wxCoord width = 0, height = 0;
    button->GetTextExtent(label, &width, &height, nullptr, nullptr, &shown);
    const wxSize beside = room_beside_label(button);
    // With that room of 26 by 7, a label of 90 by 20 needs 116 by 27; if the toolkit measured 100
    // by 30, the result is 116 by 30.
    return wxSize(std::max(measured.x, width + beside.x), std::max(measured.y, height + beside.y));
}

} // namespace

// Goes through the window and everything inside it, and returns true when at least one least size
// grew, so the caller knows that the layout is out of date.
bool fit_buttons_to_their_font(wxWindow* root)
{
    if (!root)
        return false;
    bool grew = false;
    if (dynamic_cast<wxCheckBox*>(root) || dynamic_cast<wxRadioButton*>(root)) {
        const wxSize least = root->GetMinSize();
        const wxSize needed = size_in_own_font(root);
        const wxSize max = root->GetMaxSize();
        // The need is cut to the greatest size where one is set, and the least size never goes
        // down. With no least size, a need of 116 by 34 and a greatest height of 30, the result is
        // 116 by 30. A second call with nothing changed finds the same size and reports no growth.
        const wxSize kept(std::max(least.x, max.x > 0 ? std::min(needed.x, max.x) : needed.x),
                          std::max(least.y, max.y > 0 ? std::min(needed.y, max.y) : needed.y));
        if (kept != least) {
            root->SetMinSize(kept);
            grew = true;
        }
    }
    // Dialogs and frames that belong to this window are left out. The recursive call stands before
    // the "or" on purpose: the other way round, the first button that grew would keep the
    // remaining children from being visited.
    for (wxWindow* child : root->GetChildren())
        if (!child->IsTopLevel())
            grew = fit_buttons_to_their_font(child) || grew;
    return grew;
}

qzLED* create_led(wxWindow* parent, const wxFont& font)
{
    auto* led = new qzLED(parent);
    led->SetFont(font);
    // Equal least and greatest heights fix the height at 20; the width stays free.
    led->SetMaxSize(wxSize(-1, 20));
    led->SetMinSize(wxSize(-1, 20));
    return led;
}

// Takes the largest width and the largest height separately: windows of 80 by 24 and 60 by 30 both
// get 80 by 30, unless a label needs more. The pointers in the array must not be null.
void equalise_sizes(wxWindow** windows, int count)
{
    if (count <= 0 || windows == nullptr) return;
    int width = 0, height = 0;
    for (int i = 0; i < count; ++i) {
        const wxSize s = windows[i]->GetSize();
        const wxSize text = Orvantel::label_extent(windows[i]);
        width = std::max({width, s.GetWidth(), text.GetWidth()});
        height = std::max({height, s.GetHeight(), text.GetHeight()});
    }
    // Sets only the least size; the windows change on screen when their sizer next lays them out.
    for (int i = 0; i < count; ++i) windows[i]->SetMinSize(wxSize(width, height));
}

void equalise_sizes_list(const std::vector<wxWindow*>& windows)
{
    if (windows.empty()) return;
    // Only the pointers are copied: equalise_sizes takes a non-const array, which a const vector
    // cannot supply.
    std::vector<wxWindow*> copy(windows);
    equalise_sizes(copy.data(), int(copy.size()));
}

qzBusyInfo* show_busy(wxWindow* frame, const wxString& title)
{
    const wxPoint at = frame->GetScreenPosition();
    const wxSize size = frame->GetSize();
    // Centres the 300 wide box across the frame, with its top 250 above the frame's lower edge. A
    // frame at (100, 50) of 1000 by 800 puts it at (450, 600).
    const wxPoint position(at.x + size.GetWidth() / 2 - 150, at.y + size.GetHeight() - 250);
    auto* busy = new qzBusyInfo(frame, title, "Please wait...", position, wxSize(300, 100));
    busy->Layout();
    busy->Show();
    // Paints the box now, since the caller may start long work before the event loop gets to draw
    // it.
    busy->Update();
    return busy;
}

// The parameter hides the global of the same name, so only the value passed in counts. An addition
// of 2 gives 470; -1 or 4 lies outside the table and gives the first width, 350.
int explanation_wrap_width_for(int font_size_addition)
{
    constexpr int widths[] = {350, 450, 470, 500};
    return font_size_addition >= 0 && font_size_addition < int(std::size(widths)) ? widths[font_size_addition]
                                                                                   : widths[0];
}

int sizer_least_width(wxSizer* sizer)
{
    if (!sizer)
        return 0;
    const auto* box = dynamic_cast<wxBoxSizer*>(sizer);
    // Only a plain horizontal box adds its items up. A wrap sizer is a box sizer by type but can
    // move items to another line, so like the remaining kinds it needs just its widest item.
    const bool across = box && !dynamic_cast<wxWrapSizer*>(sizer) && box->GetOrientation() == wxHORIZONTAL;
    int total = 0;
    for (wxSizerItem* item : sizer->GetChildren()) {
        // A hidden item takes no room in the layout, nor does its border.
        if (!item->IsShown())
            continue;
        int width = 0;
        if (item->IsSizer()) {
            width = sizer_least_width(item->GetSizer());
        } else if (wxWindow* w = item->GetWindow()) {
            // A panel's own best width is its sizer's least width, grown as above.
            if (w->GetSizer() && !dynamic_cast<wxScrolledWindow*>(w))
                width = std::max(w->GetMinSize().x,
                                 sizer_least_width(w->GetSizer()) + (w->GetSize().x - w->GetClientSize().x));
            else
                width = w->GetEffectiveMinSize().x;
        } else {
            width = item->GetMinSize().x;
        }
        // An unset width is -1 and must not reduce the sum.
        width = std::max(0, width);
        const int flags = item->GetFlag();
        width += ((flags & wxLEFT) ? item->GetBorder() : 0) + ((flags & wxRIGHT) ? item->GetBorder() : 0);
        // Items of 50 and 70, the second with a left border of 5, need 125 side by side and 75 one
        // above the other.
        total = across ? total + width : std::max(total, width);
    }
    return total;
}
