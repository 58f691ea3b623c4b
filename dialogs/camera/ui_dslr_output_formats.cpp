/*
 * Shows a modal dialog in which the user picks a DSLR mode, a target, an ADC bit depth and a pixel
 * size. The logic object `formats` supplies the instruction texts, the entries and the starting
 * selections, which the constructor copies into the controls once they are laid out. OK passes the
 * selections and the typed text back to that object, and its answer decides whether the dialog
 * closes. ShowModal gives 0 for an accepted OK and 1 for Cancel or the window's close box, then
 * schedules the dialog's own deletion.
 */
#include "dialogs/camera/ui_dslr_output_formats.h"

#include "app/gui_helpers.h"
#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"

#include <wx/app.h>
#include <wx/valtext.h>

using namespace Orvantel;

namespace {

// Appends to whatever the choice already holds, so it expects an empty one. A selection outside
// the entries, such as -1 or 3 with three items, is ignored and leaves the choice as it was.
void fill(wxChoice* choice, const std::vector<std::string>& items, int selection)
{
    for (size_t i = 0; i < items.size(); ++i)
        choice->Insert(Orvantel::to_wx(items[i]), unsigned(i));
    if (selection >= 0 && selection < int(choice->GetCount()))
        choice->SetSelection(selection);
}

void cap_height(wxWindow* window)
{
    // -1 leaves the width unlimited; only the height is held to 30 pixels.
    window->SetMaxSize(wxSize(-1, 30));
}

} // namespace

UI__DSLR_Output_Formats::UI__DSLR_Output_Formats(std::unique_ptr<Cam_Processor>& slot, const std::string& output,
                                                 const std::string& pixel_size)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxRESIZE_BORDER, "dialog"),
      formats(slot, output, pixel_size)
{
    const wxFont font = make_font(8, wxFONTFAMILY_DEFAULT);
    const int addition = font_size_addition;
    // Larger fonts get a wider text column: additions of 1, 2 and 3 give 420, 440 and 460 pixels,
    // any other value 350.
    const int wrap = addition >= 1 && addition <= 3 ? 400 + 20 * addition : 350;
    auto* outer = new wxBoxSizer(wxVERTICAL);

    auto* text_column = new wxBoxSizer(wxVERTICAL);
    auto* text_border = new wxBoxSizer(wxVERTICAL);
    wxPanel* text_panel = create_default_panel(this, text_border);
    const std::string texts[] = {formats.instruction_mode(), DSLR_Output_Formats_Logic::instruction_target(),
                                 DSLR_Output_Formats_Logic::instruction_anomalies()};
    for (int i = 0; i < 3; ++i) {
        qzStaticText* text = create_static_text(text_panel, Orvantel::to_wx(texts[i]), font);
        text->Wrap(wrap);
        text_column->Add(text, 0, i < 2 ? wxBOTTOM : 0, 10);
    }
    text_border->Add(text_column, 0, wxALL, 5);
    outer->Add(text_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

    auto* rows = new wxBoxSizer(wxVERTICAL);
    wxPanel* row_panel = create_default_panel(this, rows);
    qzStaticText* mode_label = create_static_text(row_panel, "DSLR Mode:", font);
    qzStaticText* target_label = create_static_text(row_panel, "Zivizuv Target:", font);
    qzStaticText* depth_label = create_static_text(row_panel, "ADC Bit-Depth:", font);
    mode = create_choice(row_panel, wxID_ANY, font);
    target = create_choice(row_panel, wxID_ANY, font);
    depth = create_choice(row_panel, wxID_ANY, font);
    // The control keeps its own clone of this validator, so a local is enough. It filters single
    // characters, not the number as a whole; the finished text is judged in on_ok.
    wxTextValidator filter(wxFILTER_INCLUDE_CHAR_LIST);
    filter.SetCharIncludes(DSLR_Output_Formats_Logic::pixel_characters);
    pixel = new wxTextCtrl(row_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, filter);
    pixel->SetFont(font);
    pixel->SetToolTip("Enter the pixel size in micrometres.\n\nIf you don't know this value, enter any positive number.");
    for (wxWindow* w : std::initializer_list<wxWindow*>{mode, target, depth, pixel})
        cap_height(w);
    auto* mode_row = new wxBoxSizer(wxHORIZONTAL);
    mode_row->Add(mode_label, 0, wxALIGN_CENTER_VERTICAL);
    mode_row->Add(mode, 1, wxALIGN_CENTER_VERTICAL);
    auto* target_row = new wxBoxSizer(wxHORIZONTAL);
    target_row->Add(target_label, 0, wxALIGN_CENTER_VERTICAL);
    target_row->Add(target, 1, wxALIGN_CENTER_VERTICAL);
    auto* depth_row = new wxBoxSizer(wxHORIZONTAL);
    depth_row->Add(depth_label, 0, wxALIGN_CENTER_VERTICAL);
    depth_row->Add(depth, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    depth_row->Add(create_static_text(row_panel, "Pixel Size:", font), 0, wxALIGN_CENTER_VERTICAL);
    depth_row->Add(pixel, 1, wxALIGN_CENTER_VERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(mode_row, 0, wxEXPAND | wxTOP, 3);
    column->Add(target_row, 0, wxEXPAND | wxTOP, 3);
    column->Add(depth_row, 0, wxEXPAND | wxTOP, 3);
    rows->Add(column, 0, wxEXPAND | wxALL, 5);
    // Equal label widths make the first control of each row start at the same x position.
    wxWindow* labels[] = {depth_label, target_label, mode_label};
    equalise_window_sizes(labels, 3);
    outer->Add(row_panel, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    ok = new wxButton(this, id_ok, "OK");
    auto* cancel = new wxButton(this, id_cancel, "Cancel");
    cap_height(ok);
    cap_height(cancel);
    buttons->Add(ok, 1, wxRIGHT, 5);
    buttons->Add(cancel, 1);
    // Proportion 1 gives this row the spare height when the dialog is resized, so the panels above
    // keep theirs.
    outer->Add(buttons, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    SetSizer(outer);
    outer->SetSizeHints(this);
    Layout();
    Centre(wxBOTH);

    formats.fill_choices();
    const DSLR_Formats_View& v = formats.view();
    fill(mode, v.modes, v.mode_selection);
    fill(target, v.targets, v.target_selection);
    fill(depth, v.depths, v.depth_selection);
    // ChangeValue, unlike SetValue, sends no text event.
    pixel->ChangeValue(Orvantel::to_wx(v.pixel_size));

    // The event is not skipped, so wxWidgets' default close handling does not run and closing the
    // window ends like Cancel.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { finish(1); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { finish(1); }, id_cancel);
    Bind(wxEVT_BUTTON, &UI__DSLR_Output_Formats::on_ok, this, id_ok);
}

// Because the dialog deletes itself here, it must be created with new, shown once and not deleted
// by the caller.
int UI__DSLR_Output_Formats::ShowModal()
{
    const int code = wxDialog::ShowModal();
    // Destroyed once the modal loop has ended, never inside it.
    if (wxTheApp)
        wxTheApp->ScheduleForDestruction(this);
    return code;
}

void UI__DSLR_Output_Formats::finish(int code)
{
    // EndModal is only valid while the modal loop runs; outside it this does nothing.
    if (IsModal())
        EndModal(code);
}

void UI__DSLR_Output_Formats::on_ok(wxCommandEvent&)
{
    // A choice with nothing selected passes wxNOT_FOUND (-1). When the logic returns false the
    // dialog stays open with the entries untouched.
    if (formats.on_ok(mode->GetSelection(), target->GetSelection(), depth->GetSelection(),
                      pixel->GetValue().utf8_string()))
        finish(0);
}
