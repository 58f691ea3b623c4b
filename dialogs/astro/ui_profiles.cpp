/*
 * Serves two tasks with one dialog: in mode 1 it asks for the name of a new camera profile,
 * otherwise it lists the profiles, shows their stored values and lets the user rename, delete or
 * choose a default. Profile_Manager holds the names and the selection and decides what is allowed;
 * the dialog mirrors its state in the controls and shows the notices it returns. Each action that
 * changes that state is followed by update_buttons. Results reach the caller through two
 * references, which must outlive the dialog.
 */
#include "dialogs/astro/ui_profiles.h"
#include "app/wx_text.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "camera/cam_processor.h"

namespace {
// Button ids double as array positions: the constructor and update_buttons use buttons[id - 100],
// so "Set Default" with 106 sits in slot 6. A renumbered or added button id must still fall inside
// that array.
enum : int { id_close = 100, id_add = 101, id_delete = 102, id_rename = 103, id_delete_all = 104, id_grid = 105,
             id_default = 106, id_choice = 107 };
}

// manager is built from *store, and members are initialised in the order the class declares them,
// so store has to be declared before manager. Whether a camera is connected is passed on as a flag
// when the dialog opens and is not looked at again for the buttons.
UI_Profiles::UI_Profiles(Orvantel::Cam_Processor* connected, const wxString& title, std::string& profile_name,
                         int dialog_mode, bool& cancelled, bool show_percent)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      camera(connected),
      name_out(profile_name),
      cancelled_out(cancelled),
      percent(show_percent),
      mode(dialog_mode),
      store(std::make_unique<Orvantel::profiles_db>()),
      manager(std::make_unique<Orvantel::Profile_Manager>(*store, connected != nullptr)) {
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto button = [&](int id, const wxString& label) {
        wxButton* b = create_button(this, id, label, font, button_border_style);
        b->SetMaxSize(wxSize(-1, 30));
        buttons[id - 100] = b;
        return b;
    };
    // Each mode creates only its own controls. In mode 1 choice and grid stay unset, in the other
    // the name field does, so code shared by both has to test before using them.
    if (mode == 1) {
        main->Add(create_static_text(this, "Enter Profile Name", font), 0, wxALL, 5);
        name = create_text_ctrl(this, wxID_ANY, font, true);
        name->SetMinSize(wxSize(300, -1));
        name->SetMaxSize(wxSize(-1, 30));
        main->Add(name, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(button(id_add, "Add"), 1, wxALL, 5);
        row->Add(button(id_close, "Cancel"), 1, wxALL, 5);
        // Makes Enter in the name field act like a press of Add.
        buttons[id_add - 100]->SetDefault();
        main->Add(row, 0, wxEXPAND);
    } else {
        auto* first = new wxBoxSizer(wxHORIZONTAL);
        first->Add(create_static_text(this, "Current Profile:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        choice = new wxChoice(this, id_choice);
        choice->SetFont(font);
        first->Add(choice, 1, wxALL, 5);
        main->Add(first, 0, wxEXPAND);
        auto* second = new wxBoxSizer(wxHORIZONTAL);
        second->Add(button(id_default, "Set Default"), 1, wxALL, 3);
        second->Add(button(id_rename, "Rename"), 1, wxALL, 3);
        second->Add(button(id_delete, "Delete Selected Profile"), 1, wxALL, 3);
        second->Add(button(id_delete_all, "Delete All Profiles"), 1, wxALL, 3);
        buttons[id_delete - 100]->SetDefault();
        main->Add(second, 0, wxEXPAND);
        grid = new wxGrid(this, id_grid);
        grid->CreateGrid(40, 2);
        grid->EnableEditing(false);
        grid->SetColLabelValue(0, "Control Name");
        grid->SetColLabelValue(1, "Value");
        grid->SetColLabelSize(30);
        grid->SetRowLabelSize(20);
        grid->SetLabelFont(font);
        grid->SetMinSize(wxSize(-1, 500));
        main->Add(grid, 1, wxEXPAND | wxALL, 5);
        main->Add(button(id_close, "OK"), 0, wxEXPAND | wxALL, 5);
    }
    SetSizer(main);
    Bind(wxEVT_BUTTON, &UI_Profiles::on_button, this);
    Bind(wxEVT_CHOICE, &UI_Profiles::on_choice, this, id_choice);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Profiles::on_close, this);
    if (mode == 2) populate();
    update_buttons();
    // Escape does what Cancel does, or in manage mode (OK its only closing button) the close box.
    Orvantel::Widgets::close_on_escape(this);
    Orvantel::Widgets::place_on_parent(this);
}

UI_Profiles::~UI_Profiles() {
    // The destructor body runs before the members are destroyed, so manager still exists while the
    // store is being closed.
    if (store) store->close();
}

// An empty notice means there is nothing to report, so callers can pass a manager result straight
// in without testing it.
void UI_Profiles::notify(const std::optional<Orvantel::Profile_Notice>& notice) {
    if (notice)
        Orvantel::message_box(notice->text, notice->title, wxOK | (notice->error ? wxICON_ERROR : wxICON_INFORMATION), this);
}

void UI_Profiles::update_buttons() {
    // Without a connected camera nothing can be created or changed here.
    if (auto* add = buttons[id_add - 100]) add->Enable(manager->actions_enabled());
    if (name) name->Enable(manager->actions_enabled());
    for (int id : {id_default, id_rename, id_delete})
        if (auto* b = buttons[id - 100]) b->Enable(manager->selection_actions_enabled());
    if (auto* b = buttons[id_delete_all - 100]) b->Enable(manager->delete_all_enabled());
}

// Reloads names and selection from the manager, then the values. The entries are appended in the
// order of names(), because on_choice uses a list position as an index into the same names; a
// sorted list would select the wrong profile.
void UI_Profiles::populate() {
    notify(manager->populate());
    choice->Clear();
    for (const auto& n : manager->names()) choice->Append(Orvantel::to_wx(n));
    if (const auto s = manager->selected()) choice->SetSelection(static_cast<int>(*s));
    // SetSelection sends no choice event, so the values have to be loaded explicitly. True asks
    // for the store's current profile instead of the entry selected in the list.
    load_profile_values(true);
    grid->SetDefaultColSize(300, true);
}

void UI_Profiles::load_profile_values(bool use_current) {
    grid->ClearGrid();
    std::string profile;
    if (use_current) {
        try {
            profile = store->get_current_profile();
        } catch (const std::exception& e) {
            notify(Orvantel::Profile_Notice{"Critical Error", std::string("Unable to load values.\n\n") + e.what(), true});
        }
    } else if (choice->GetSelection() != wxNOT_FOUND) {
        profile = Orvantel::from_wx(choice->GetStringSelection());
    }
    // Stays empty without a camera, so profile_grid_rows can tell a missing unit from a real one.
    std::optional<int32_t> units;
    if (camera) units = camera->get_exposure_units_per_ms();
    // Problems are gathered while the rows are built and shown afterwards, one box each; rows that
    // could be read are still displayed.
    std::vector<Orvantel::Profile_Notice> notices;
    const auto rows = Orvantel::profile_grid_rows(*store, profile, units, percent, notices);
    for (const auto& n : notices) notify(n);
    // The grid has a fixed 40 rows, and writing past the last would be an error. With 45 values
    // the loop ends after r = 39, and the remaining five are not shown.
    for (size_t r = 0; r < rows.size() && static_cast<int>(r) < grid->GetNumberRows(); ++r) {
        grid->SetCellValue(static_cast<int>(r), 0, Orvantel::to_wx(rows[r].name));
        grid->SetCellValue(static_cast<int>(r), 1, Orvantel::to_wx(rows[r].value));
    }
}

void UI_Profiles::on_choice(wxCommandEvent&) {
    // wxNOT_FOUND is -1 and would become a huge index in the cast to size_t below.
    if (choice->GetSelection() == wxNOT_FOUND) return;
    manager->select(static_cast<size_t>(choice->GetSelection()));
    load_profile_values(false);
    update_buttons();
}

void UI_Profiles::on_button(wxCommandEvent& event) {
    switch (event.GetId()) {
        case id_close: {
            // The manager may refuse to close; its reason is shown and the dialog stays open.
            if (const auto refusal = manager->request_close()) {
                notify(refusal);
                return;
            }
            // The OK button of the managing mode has this id too, so closing by it also sets the
            // flag. The Add path never writes it, so the caller must set it to false beforehand to
            // tell the two apart.
            cancelled_out = true;
            finish();
            return;
        }
        case id_add: {
            const std::string typed = Orvantel::from_wx(name->GetValue());
            if (!manager->actions_enabled()) return;
            // A notice means the profile was not added: the dialog stays open with the text
            // intact. The caller's name is written only after success.
            if (const auto notice = manager->add(typed)) {
                notify(notice);
                return;
            }
            name_out = typed;
            finish();
            return;
        }
        case id_default: notify(manager->set_default()); break;
        case id_rename: {
            // selected() is optional and is dereferenced for the question below, so it has to be
            // tested first.
            if (!manager->selection_actions_enabled() || !manager->selected()) return;
            Orvantel::Message_Request ask;
            ask.title = "Rename Profile";
            ask.text = "Enter new name for: " + manager->names()[*manager->selected()];
            ask.style = wxOK | wxCANCEL;
            ask.text_entry = true;
            ask.parent = this;
            const auto answer = Orvantel::show_message(ask);
            // Cancel and an empty entry both become an empty name, which still goes to the
            // manager. If that brings no notice, nothing was renamed and the list is not reloaded.
            const std::string new_name = answer.button == Orvantel::Message_Answer_Button::ok ? answer.entry_text : "";
            if (const auto notice = manager->rename(new_name)) {
                notify(notice);
                return;
            }
            if (!new_name.empty()) populate();
            break;
        }
        case id_delete:
        case id_delete_all: {
            // delete_profiles gives no separate sign that the user declined, so the names are
            // copied beforehand and compared afterwards. Unchanged names with a profile still
            // selected leave the list and the values on screen alone.
            const auto before = manager->names();
            const auto notice = manager->delete_profiles(event.GetId() == id_delete_all,
                                                         [this](const std::string& question, const std::string& title) {
                                                             return Orvantel::message_box(question, title,
                                                                                          wxYES_NO | wxICON_QUESTION,
                                                                                          this) != wxNO;
                                                         });
            if (notice) {
                notify(notice);
                break;
            }
            if (manager->names() == before && manager->selected()) break;  // answered "No"
            // The refilled list has no entry selected and the grid is emptied, so values of a
            // deleted profile do not linger.
            choice->Clear();
            for (const auto& n : manager->names()) choice->Append(Orvantel::to_wx(n));
            grid->ClearGrid();
            break;
        }
        default: event.Skip(); return;
    }
    // Reached by the cases that break, including those that showed a notice after a failed
    // deletion, so the buttons match the manager's state.
    update_buttons();
}

void UI_Profiles::on_close(wxCloseEvent& event) {
    if (const auto refusal = manager->request_close()) {
        notify(refusal);
        // A close that cannot be vetoed goes ahead in spite of the refusal: the reason is still
        // shown, then the dialog ends as cancelled.
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
    }
    cancelled_out = true;
    finish();
}

void UI_Profiles::finish() {
    // Run modally it belongs to its caller (the main window makes it on the stack): ending the
    // modal loop is all. Shown modeless, it goes itself.
    if (IsModal())
        EndModal(0);
    else
        Destroy();
}
