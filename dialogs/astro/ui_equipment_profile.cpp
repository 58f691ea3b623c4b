/*
 * Runs the equipment profile dialog, in which the list of profiles and the form for one profile
 * share a sizer and take turns on the screen. The model keeps the rows and the current one; the
 * dialog passes it row numbers or the five field texts and shows the notice that may come back.
 * Button clicks all reach on_button, which tells them apart by id, and a selected row goes through
 * select_row to fill the info box. After an import, a delete or a saved form the list is rebuilt
 * from the model. A large import runs on a worker thread while this thread keeps the window alive.
 */
#include "dialogs/astro/ui_equipment_profile.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>
#include <wx/wupdlock.h>

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/busy_wait.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/folder_chooser.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

using Orvantel_ADV::Equipment_Notice;
namespace fs = std::filesystem;

namespace {

// id_add and id_update belong to the same button, form: its id is switched with its label, and
// on_button learns from it whether to add or to update.
enum : int {
    id_ok = 10000, id_add_new = 10002, id_edit = 10003, id_delete = 10004, id_add = 10005, id_update = 10006,
    id_cancel = 10007, id_export = 10008, id_import = 10009, id_set = 10010, id_reducer = 10011, id_barlow = 10012,
    id_list = 10013,
};

// A file this large (some hundreds of profiles, seconds to store) is imported on a worker thread.
constexpr uintmax_t large_import_bytes = 32 * 1024;

// This filters characters, not numbers: "1.2.3" or an empty field still gets through to the model.
wxTextValidator decimal_filter() {
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    wxArrayString list;
    for (const char c : std::string("0123456789.")) list.Add(wxString(c));
    validator.SetIncludes(list);
    return validator;
}

}  // namespace

// The camera may be null; select_row then gives the model no camera figures. The model has to be
// created before refresh_list, which reads its rows.
UI_Equipment_Profile::UI_Equipment_Profile(Orvantel::Cam_Processor* connected)
    : wxDialog(nullptr, wxID_ANY, "Orvantel - Equipment Profile", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      camera(connected) {
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont info_font = Orvantel::make_font(8, wxFONTFAMILY_MODERN);

    list_view = new wxBoxSizer(wxVERTICAL);
    auto* first_row = new wxBoxSizer(wxHORIZONTAL);
    list = new wxListCtrl(this, id_list, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL,
                          wxDefaultValidator, "listCtrl");
    list->SetFont(font);
    info = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "listBox");
    info->SetFont(info_font);
    info->SetMinSize(wxSize(-1, 300));
    first_row->Add(list, 2, wxEXPAND | wxALL, 5);
    first_row->Add(info, 1, wxEXPAND | wxALL, 5);
    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    auto button = [&](int id, const wxString& label) {
        wxButton* b = create_button(this, id, label, font, button_border_style);
        button_row->Add(b, 0, wxALL, 3);
        return b;
    };
    button(id_add_new, "Add New");
    set_button = button(id_set, "Set");
    button_row->AddStretchSpacer();
    edit_button = button(id_edit, "Edit Selected");
    delete_button = button(id_delete, "Delete Selected");
    button(id_import, "Import");
    button(id_export, "Export");
    button(id_ok, "OK");
    list_view->Add(first_row, 1, wxEXPAND);
    list_view->Add(button_row, 0, wxEXPAND);

    edit_view = new wxBoxSizer(wxVERTICAL);
    // This order is the index order of fields and of the Equipment_Profile texts: 0 name, 1 focal
    // length, 2 aperture, 3 reducer, 4 Barlow. field_texts, on_choice and the edit branch of
    // on_button rely on it.
    const char* labels[] = {"Telescope Name:", "Focal Length:", "Aperture:", "Focal Reducer:", "Barlow:"};
    std::vector<wxWindow*> label_windows;
    for (int i = 0; i < 5; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        qzStaticText* label = create_static_text(this, labels[i], font);
        label_windows.push_back(label);
        row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
        fields[i] = i == 0 ? create_text_ctrl(this, wxID_ANY, font, true)
                           : create_text_ctrl_validated(this, wxID_ANY, decimal_filter(), font, false);
        if (i == 0) fields[i]->SetMinSize(wxSize(350, -1));
        if (i >= 3) {
            // A reference to the member pointer, so that the new control lands in reducer_choice
            // for row 3 and in barlow_choice for row 4.
            wxChoice*& choice = i == 3 ? reducer_choice : barlow_choice;
            choice = new wxChoice(this, i == 3 ? id_reducer : id_barlow);
            choice->SetFont(font);
            choice->Append("NO");
            choice->Append("YES");
            choice->SetSelection(0);
            row->Add(choice, 0, wxALL, 3);
            fields[i]->SetMinSize(wxSize(50, -1));
        }
        row->Add(fields[i], 1, wxEXPAND | wxALL, 3);
        if (i == 1 || i == 2) row->Add(create_static_text(this, "mm", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
        edit_view->Add(row, 0, wxEXPAND);
    }
    // Labels of equal size make the fields of all five rows start at the same place.
    equalise_sizes_list(label_windows);
    auto* form_row = new wxBoxSizer(wxHORIZONTAL);
    form = create_button(this, id_add, "Add Equipment", font, button_border_style);
    form_row->Add(form, 1, wxALL, 3);
    form_row->Add(create_button(this, id_cancel, "Cancel", font, button_border_style), 0, wxALL, 3);
    edit_view->Add(form_row, 0, wxEXPAND);

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(list_view, 1, wxEXPAND);
    main->Add(edit_view, 0, wxEXPAND);
    SetSizer(main);

    // Button and choice events climb from the control to the dialog, so one binding here serves
    // all of them.
    Bind(wxEVT_BUTTON, &UI_Equipment_Profile::on_button, this);
    Bind(wxEVT_CHOICE, &UI_Equipment_Profile::on_choice, this);
    list->Bind(wxEVT_LIST_ITEM_SELECTED, &UI_Equipment_Profile::on_item_selected, this);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Equipment_Profile::on_close, this);

    model = std::make_unique<Orvantel_ADV::Equipment_Editor>();
    show_list_view();
    // Centred on the window it is opened from, once the window manager has framed it.
    Orvantel::Widgets::place_on_parent(this);
    // Escape: Cancel while a profile is edited, else as the OK of the list (the close box).
    Orvantel::Widgets::close_on_escape(this);
    // A store that could not be opened is told once the dialog is on the screen, over it.
    if (auto failure = model->open_failure())
        Orvantel::Widgets::once_shown(this, [this, failure] { notify(failure); });
    refresh_list();
}

UI_Equipment_Profile::~UI_Equipment_Profile() = default;

// Read from the sizer itself, so there is no separate flag to keep in step with show_list_view and
// show_edit_view.
bool UI_Equipment_Profile::editing() const { return GetSizer()->IsShown(edit_view); }

// No notice means nothing to tell, which lets callers pass a model result straight in.
void UI_Equipment_Profile::notify(const std::optional<Equipment_Notice>& notice) {
    if (!notice) return;
    Orvantel::message_box(notice->text, notice->title, wxOK | (notice->error ? wxICON_ERROR : wxICON_INFORMATION), this);
}

void UI_Equipment_Profile::refresh_list() {
    // One redraw for the whole list, however many profiles it holds.
    wxWindowUpdateLocker no_redraw(list);
    // ClearAll drops the columns as well as the rows, so the headings are inserted again each
    // time.
    list->ClearAll();
    const char* headings[] = {"Profile Name", "Focal Length", "Aperture", "Reducer", "Barlow"};
    const int widths[] = {250, 100, 100, 100, 100};
    for (int c = 0; c < 5; ++c) list->InsertColumn(c, headings[c], wxLIST_FORMAT_LEFT, widths[c]);
    const auto& rows = model->rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        // InsertItem fills the first column only and returns the row's index, which the other four
        // columns are then set by.
        const long item = list->InsertItem(static_cast<long>(r), Orvantel::to_wx(rows[r][0]));
        for (int c = 1; c < 5; ++c) list->SetItem(item, c, Orvantel::to_wx(rows[r][static_cast<size_t>(c)]));
    }
    if (const auto active = model->active_row()) {
        list->SetItemState(static_cast<long>(*active), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        // Called directly, so the info box is filled for the active row without relying on a
        // selection event from the control.
        select_row(static_cast<long>(*active));
    }
    // Buttons wait for the user's own selection, also after the program selected the active row.
    for (auto* b : {delete_button, edit_button, set_button}) b->Enable(false);
}

// Makes the row the model's current one, which the edit, delete and set actions then work on, and
// shows its lines. The camera is asked anew at each selection.
void UI_Equipment_Profile::select_row(long row) {
    if (row < 0) return;
    std::optional<Orvantel_ADV::Camera_Figures> figures;
    if (camera) {
        Orvantel_ADV::Camera_Figures f;
        camera->get_pixel_size(f.pixel_width_um, f.pixel_height_um);
        uint16_t w = 0, h = 0;
        camera->get_resolution(w, h);
        f.width = w;
        f.height = h;
        figures = f;
    }
    const auto lines = model->select_row(static_cast<size_t>(row), figures);
    // With no lines to show, the info box and the buttons stay as they were.
    if (lines.empty()) return;
    info->Clear();
    for (const auto& l : lines) info->Append(Orvantel::to_wx(l));
    for (auto* b : {delete_button, edit_button, set_button}) b->Enable(model->row_actions_enabled());
}

void UI_Equipment_Profile::on_item_selected(wxListEvent& event) { select_row(event.GetIndex()); }

// Also puts the form back to its adding state. Without that, Add New after an edit would open with
// the old texts and a button that still updates.
void UI_Equipment_Profile::show_list_view() {
    for (auto* f : fields) f->Clear();
    GetSizer()->Show(edit_view, false, true);
    GetSizer()->Show(list_view, true, true);
    form->SetLabel("Add");
    form->SetId(id_add);
    // The two views differ in size, so the dialog is fitted again after each switch.
    Orvantel::Widgets::fit_and_centre_now(this);
}

void UI_Equipment_Profile::show_edit_view() {
    GetSizer()->Show(list_view, false, true);
    GetSizer()->Show(edit_view, true, true);
    Orvantel::Widgets::fit_and_centre_now(this);
}

// The texts go out as typed, in UTF-8, with "NONE" for a reducer or Barlow that is switched off;
// judging them is left to the model.
Orvantel_ADV::Equipment_Profile UI_Equipment_Profile::field_texts() const {
    Orvantel_ADV::Equipment_Profile p;
    for (size_t i = 0; i < 5; ++i) p[i] = fields[i]->GetValue().utf8_string();
    return p;
}

void UI_Equipment_Profile::export_profiles(const std::string& chosen_path) {
    if (chosen_path.empty()) return;
    const auto notice = model->export_to(chosen_path);
    notify(notice);
}

void UI_Equipment_Profile::import_profiles(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // file_size returns the largest possible number when it fails, which would pass for a large
    // file, so ec is tested after it. A missing file, or one of exactly 32768 bytes, takes the
    // direct path.
    const bool large = fs::is_regular_file(path, ec) && fs::file_size(path, ec) > large_import_bytes && !ec;
    if (!large) {
        notify(model->import_from(path));
        refresh_list();
        return;
    }
    // Thousands of profiles take a while to store: the worker stores them while the window
    // shows how far it got (and can stop it); the list is refreshed here once it is done.
    Orvantel_ADV::Import_Progress progress;
    // The worker writes these locals by reference, so the function must not leave before the join.
    // The result is read only after it.
    Orvantel_ADV::Import_Result result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = model->import_rows(path, &progress);
        // Set last, once the result is complete, since it ends the waiting loop.
        done = true;
    });
    {
        // The inner scope closes the box before the join, so the final notice does not appear
        // while it is still up.
        Orvantel::Busy_Box shown(this, "Import Data", "Importing equipment profiles...",
                                 [&] { progress.cancel = true; });
        shown.Show();
        while (!done.load()) {
            const size_t total = progress.total.load();
            // A total of 0 means the count is not known yet and must not be divided by. 250 of
            // 1000 gives 25; 1000 of 1000 gives 99, because the worker is still finishing.
            const int percent = total ? int(std::min<size_t>(99, progress.done.load() * 100 / total)) : 0;
            // Cancelling is a request: the loop goes on until the worker has seen it and set done.
            if (!shown.Update(percent, wxString::Format("Importing equipment profiles... %zu of %zu",
                                                         progress.done.load(), total)))
                progress.cancel = true;
            // The pause keeps the loop from spinning, at the price of up to 50 ms before the end
            // is noticed.
            wxMilliSleep(50);
        }
    }
    worker.join();
    // Back on the GUI thread with the worker gone, the model can take in the result before the
    // list is read from it.
    notify(model->finish_import(result));
    refresh_list();
}

void UI_Equipment_Profile::on_button(wxCommandEvent& event) {
    const bool database = model->has_database();
    switch (event.GetId()) {
        case id_ok: finish(0); return;
        case id_add_new:
            if (!database) return;
            // Both extras start as NO, with "NONE" in a disabled field, the same state on_choice
            // sets for NO. The first three fields were emptied by show_list_view.
            reducer_choice->SetSelection(0);
            barlow_choice->SetSelection(0);
            fields[4]->ChangeValue("NONE");
            fields[4]->Enable(false);
            fields[3]->Clear();
            fields[3]->Enable(false);
            fields[3]->ChangeValue("NONE");
            show_edit_view();
            return;
        case id_edit: {
            std::optional<Equipment_Notice> failure;
            // Either a profile or a failure to tell comes back; without a profile the list view
            // stays.
            const auto profile = model->edit_current(failure);
            notify(failure);
            if (!profile) return;
            // The form button now saves over the current profile; show_list_view undoes this.
            form->SetLabel("Update");
            form->SetId(id_update);
            for (size_t i = 0; i < 5; ++i) fields[i]->ChangeValue(Orvantel::to_wx((*profile)[i]));
            // Setting a choice from code sends no event, so on_choice does not run and the field
            // is enabled here. A stored "NONE" selects NO and locks the field; "0.63" selects YES
            // and leaves it open.
            for (size_t i : {size_t{3}, size_t{4}}) {
                wxChoice* choice = i == 3 ? reducer_choice : barlow_choice;
                const bool none = (*profile)[i] == "NONE";
                choice->SetSelection(none ? 0 : 1);
                fields[i]->Enable(!none);
            }
            show_edit_view();
            return;
        }
        // The list is rebuilt even if the removal brought a notice, so it shows what the model now
        // holds.
        case id_delete: notify(model->remove_current()); refresh_list(); return;
        case id_add:
        case id_update: {
            // A returned notice means the profile was not taken, so the user can correct the
            // fields and try again.
            const auto notice = event.GetId() == id_add ? model->add(field_texts()) : model->update(field_texts());
            if (notice) {
                notify(notice);
                return;  // the edit view stays open with its fields
            }
            refresh_list();
            show_list_view();
            return;
        }
        case id_cancel: show_list_view(); return;
        // The button stays off until a row is selected again.
        case id_set: notify(model->set_current_active()); set_button->Enable(false); return;
        case id_export:
        case id_import: {
            if (!database) return;
            const bool saving = event.GetId() == id_export;
            const auto chosen = Orvantel::Widgets::choose_file(
                this, "Specify path for the export file", wxStandardPaths::Get().GetUserDataDir(), "",
                "Orv Exports (*.orv)|*", saving ? wxFD_SAVE : wxFD_OPEN, "filedlg");
            // Nothing chosen means the file dialog was cancelled.
            if (!chosen) return;
            const std::string path = chosen->utf8_string();
            saving ? export_profiles(path) : import_profiles(path);
            return;
        }
        // Skipping lets wxWidgets go on handling buttons that are not this dialog's own.
        default: event.Skip();
    }
}

void UI_Equipment_Profile::on_choice(wxCommandEvent& event) {
    // Doubles as the index into fields; -1 marks a choice that is neither of the two.
    const int index = event.GetId() == id_reducer ? 3 : event.GetId() == id_barlow ? 4 : -1;
    if (index < 0) return;
    wxChoice* choice = index == 3 ? reducer_choice : barlow_choice;
    if (choice->GetSelection() > 0) {
        // Removes the "NONE" so that a number can be typed in its place.
        fields[index]->Clear();
        fields[index]->Enable(true);
    } else {
        fields[index]->ChangeValue("NONE");
        fields[index]->Enable(false);
    }
}

// EndModal is valid only while the dialog runs modally. Destroy then deletes the dialog, so it
// must be created with new, and its owner must not delete it again.
void UI_Equipment_Profile::finish(int code) {
    if (IsModal()) EndModal(code);
    Destroy();
}

// The close box ends with code 1, the OK button with 0.
void UI_Equipment_Profile::on_close(wxCloseEvent&) { finish(1); }
